#pragma once
// Where the terrain parameter readers get their values: the attributes of one
// object (the configuration object or one of its section objects), each
// converted by one rule.
//
// Every read fetches the attribute and converts it. Raised: the attribute
// access raised (or, for the reads that show a refused value, showing it
// raised). Unusable: the conversion raised. In both cases the source keeps
// that error until the caller passes it on or drops it with discard_error().
// The Python form is py/terrain/attr_source.hpp; tests use a plain table.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::terrain {

class AttrSource {
 public:
  enum class Read { Ok, Raised, Unusable };

  virtual ~AttrSource() = default;

  // The interpreter's float conversion (float, int, bool, __float__ or
  // __index__; a str is refused), not narrowed.
  virtual Read number(std::string_view name, double& out) = 0;
  // The integer conversion to a signed 64-bit integer (int, bool, __index__).
  virtual Read integer(std::string_view name, int64_t& out) = 0;
  // The index conversion to an integer from 0 to `max`.
  virtual Read index(std::string_view name, uint64_t max, uint64_t& out) = 0;
  // A bool or a NumPy boolean scalar, nothing else.
  virtual Read flag(std::string_view name, bool& out) = 0;
  // A str, copied; `lowered` applies full Unicode lower-casing.
  virtual Read text(std::string_view name, std::string& out) = 0;
  virtual Read lowered_text(std::string_view name, std::string& out) = 0;
  // Any sequence except a str, every item through the float conversion and
  // narrowed to 32 bits. When `shown` is given, an unusable value is
  // described there as its repr().
  virtual Read numbers(std::string_view name, std::vector<float>& out, std::string* shown) = 0;
  // A tuple (or tuple subclass) of exactly two items, through the float or
  // the integer conversion; an unusable value is described in `shown`.
  virtual Read number_pair(std::string_view name, std::array<double, 2>& out, std::string& shown) = 0;
  virtual Read integer_pair(std::string_view name, std::array<int64_t, 2>& out, std::string& shown) = 0;

  // Drops the error kept by the last failed read.
  virtual void discard_error() = 0;
};

// The configuration object: its own attributes and its section objects.
class ConfigSource {
 public:
  virtual ~ConfigSource() = default;

  virtual AttrSource& keys() = 0;
  // The section object held by attribute `name`, kept by the source for as
  // long as it lives; null when the access raised (the error is kept).
  virtual AttrSource* required_section(std::string_view name) = 0;
  // The same for an optional section; a failed access is dropped and gives
  // a source whose every read is Raised with nothing kept.
  virtual AttrSource& optional_section(std::string_view name) = 0;
};

}  // namespace mervane::terrain
