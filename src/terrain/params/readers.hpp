#pragma once
// The value readers every parameter section is written with.
//
// Strict readers return the value or an error: a ValueError text of their
// own, or the source's kept error passed on unchanged. Lenient readers
// (`read_optional`) never fail: a missing attribute or an unusable value leaves
// the field at its default and drops the error. `read_present` reads a required
// attribute leniently: only a failed access is an error.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "terrain/params/record.hpp"
#include "terrain/params/source.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

// A refused configuration: a ValueError message, or the error the source
// holds (an AttributeError, a conversion's TypeError …).
struct ParamError {
  std::string message;
  bool from_source = false;

  static ParamError value(std::string m) { return {std::move(m), false}; }
  static ParamError source() { return {{}, true}; }
};

template <class T>
using ParamResult = Result<T, ParamError>;
using ParamStatus = Result<void, ParamError>;

// Declares `var` from a ParamResult, returning its error on failure.
#define MERVANE_TRY_PARAM(var, expr)                               \
  auto var##_result = (expr);                                      \
  if (!var##_result) return std::move(var##_result).error();       \
  auto var = std::move(*var##_result)

// Returns the error of a ParamStatus.
#define MERVANE_CHECK_PARAM(expr)                                  \
  do {                                                             \
    if (auto status_ = (expr); !status_) return std::move(status_).error(); \
  } while (0)

// The nearest 32-bit float; beyond its range, an infinity.
float narrow_f32(double v);

// ---- strict ------------------------------------------------------------------

// Float conversion narrowed to 32 bits: "{key} must be a float value" when it
// fails, "{key} must be a finite float" when the result is not finite.
ParamResult<float> read_finite_f32(AttrSource& s, std::string_view name, std::string_view key);
ParamStatus read_finite_f32(AttrSource& s, std::string_view name, std::string_view key, float& field);
// A tuple of two floats: "{key} must be a tuple of two floats, got {repr}",
// "{key} values must be finite floats".
ParamResult<std::array<float, 2>> read_f32_pair(AttrSource& s, std::string_view name, std::string_view key);
// "Linear"/"linear", "Nearest"/"nearest".
Result<FilterMode, std::string> read_filter_mode(std::string_view text, std::string_view key);
// "Repeat"/"repeat", "Clamp"/"clamp"/"ClampToEdge"/"clamp_to_edge",
// "MirrorRepeat"/"mirror_repeat".
Result<AddressMode, std::string> read_address_mode(std::string_view text, std::string_view key);

// Conversion errors pass on unchanged. Integers keep the low 32 bits of the
// integer conversion to a signed 64-bit value.
ParamResult<std::string> read_text(AttrSource& s, std::string_view name);
ParamStatus read_flag(AttrSource& s, std::string_view name, bool& field);
ParamStatus read_low_bits(AttrSource& s, std::string_view name, uint32_t& field);
ParamStatus read_low_bits(AttrSource& s, std::string_view name, int32_t& field);

// Stores a section reader's record in `field`, or returns its error.
template <class T>
ParamStatus store(T& field, ParamResult<T> read) {
  if (!read) return std::move(read).error();
  field = std::move(*read);
  return {};
}

// ---- lenient -----------------------------------------------------------------

// Floats go through the float conversion narrowed to 32 bits, unchecked;
// bools accept bool and NumPy bool only; unsigned integers the index
// conversion within their range; texts a str only. An optional text is
// emptied by an unusable value; a fixed array takes item i for component i
// of a non-text sequence whose every item converts, keeping the defaults of
// the components it lacks.
void read_optional(AttrSource& s, std::string_view name, float& field);
void read_optional(AttrSource& s, std::string_view name, bool& field);
void read_optional(AttrSource& s, std::string_view name, uint32_t& field);
void read_optional(AttrSource& s, std::string_view name, std::optional<uint64_t>& field);
void read_optional(AttrSource& s, std::string_view name, std::string& field);
void read_optional(AttrSource& s, std::string_view name, std::optional<std::string>& field);
void read_optional(AttrSource& s, std::string_view name, std::array<float, 3>& field);
void read_optional(AttrSource& s, std::string_view name, std::array<float, 4>& field);

// A required attribute read leniently: an unusable value keeps the field's
// default; the low 32 bits of the integer conversion for a u32 field.
ParamStatus read_present(AttrSource& s, std::string_view name, float& field);
ParamStatus read_present(AttrSource& s, std::string_view name, bool& field);
ParamStatus read_present(AttrSource& s, std::string_view name, uint32_t& field);
ParamStatus read_present(AttrSource& s, std::string_view name, std::string& field);

}  // namespace mervane::terrain
