#pragma once
// Light description dicts turned into LightGPU records.
//
// The parser reads keys through a LightDictSource, so the same rules serve the
// Python dicts of the bindings and plain tables in tests. A source reports a
// failed conversion by returning false and keeping its own error (a pending
// Python exception); the parser then stops with LightDictError::source.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lighting/light_gpu.hpp"
#include "util/error.hpp"

namespace mervane::lighting {

class LightDictSource {
 public:
  enum class Lookup { Absent, Present, Failed };

  virtual ~LightDictSource() = default;

  // Whether the key is there; a key holding None counts as present. Failed:
  // the look-up itself raised (the source keeps the error).
  virtual Lookup find(std::string_view key) = 0;
  // Drops the error kept by a failed look-up or conversion.
  virtual void discard_error() = 0;

  // Conversions of a present key's value; false: the source keeps the error.
  virtual bool text(std::string_view key, std::string& as_written, std::string& lowered) = 0;
  virtual bool number(std::string_view key, float& out) = 0;
  virtual bool vec3(std::string_view key, std::array<float, 3>& out) = 0;
  virtual bool index(std::string_view key, uint32_t& out) = 0;

  // Length of a list value, or nothing when the value is not a list.
  virtual std::optional<size_t> list_size(std::string_view key) = 0;
  // Item i of a list value as a number; false when it does not convert (no
  // error is kept).
  virtual bool list_number(std::string_view key, size_t i, float& out) = 0;
};

// A parse failure: either this parser's own message (a ValueError at the
// Python boundary) or a conversion error the source holds.
struct LightDictError {
  std::string message;  // empty for a source error
  bool from_source = false;

  static LightDictError value(std::string m) { return {std::move(m), false}; }
  static LightDictError source() { return {{}, true}; }
};

template <class T>
using LightDictResult = Result<T, LightDictError>;

// The type of a lower-cased type name ("directional", "area_rect", "env", …).
std::optional<LightType> light_type_from_name(std::string_view lowered);

// The dict's record. The caller has checked that the object is a dict.
LightDictResult<LightGPU> parse_light_dict(LightDictSource& dict);

// The two numbers of the list under `key`; messages name "area_extent".
LightDictResult<std::array<float, 2>> parse_area_extent(LightDictSource& dict, std::string_view key);

// Direction a directional light travels for azimuth and elevation in degrees.
std::array<float, 3> directional_light_dir(float azimuth_deg, float elevation_deg);

}  // namespace mervane::lighting
