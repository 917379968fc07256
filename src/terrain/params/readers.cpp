/*
 * Conversion helpers for parameter reading, in three strictnesses. The required readers turn a
 * failure into an error: a value error naming the key, or a source error that leaves the source's
 * pending error in place. read_optional drops every failure and keeps the field as it was, or sets
 * it to none for optional fields. read_present fails only when the access itself raised.
 * read_text, read_flag and read_low_bits return a source error for any failed read without
 * discarding anything.
 */
#include "terrain/params/readers.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace mervane::terrain {
namespace {

using Read = AttrSource::Read;

std::string joined(std::string_view key, std::string_view text) {
  std::string m(key);
  m += text;
  return m;
}

// Ok: converted. Raised: the access failed (error kept). Unusable: dropped here.
Read settle(AttrSource& s, Read r) {
  // Returns `r` unchanged so callers can switch on it.
  if (r == Read::Unusable) s.discard_error();
  return r;
}

template <class F>
void lenient(AttrSource& s, F&& read) {
  // Any failure is dropped, including Raised, so an access error is lost here too.
  if (read() != Read::Ok) s.discard_error();
}

template <size_t N>
void read_components(AttrSource& s, std::string_view name, std::array<float, N>& field) {
  std::vector<float> items;
  if (s.numbers(name, items, nullptr) != Read::Ok) {
    s.discard_error();
    return;
  }
  for (size_t i = 0; i < N && i < items.size(); ++i) field[i] = items[i];
}

ParamStatus access_only(AttrSource& s, Read r) {
  if (settle(s, r) == Read::Raised) return ParamError::source();
  return {};
}

}  // namespace

// For example, 1e39 becomes infinity, which the readers below then reject as non-finite.
float narrow_f32(double v) {
  // IEEE conversion (Annex F): round to nearest, an infinity beyond the range.
  return static_cast<float>(v);
}

// `name` is the attribute that is read, and `key` is the label used in messages, e.g. "fov_y_deg
// must be a finite float".
ParamResult<float> read_finite_f32(AttrSource& s, std::string_view name, std::string_view key) {
  double d = 0.0;
  switch (settle(s, s.number(name, d))) {
    case Read::Raised: return ParamError::source();
    case Read::Unusable: return ParamError::value(joined(key, " must be a float value"));
    case Read::Ok: break;
  }
  const float v = narrow_f32(d);
  if (!std::isfinite(v)) return ParamError::value(joined(key, " must be a finite float"));
  return v;
}

ParamStatus read_finite_f32(AttrSource& s, std::string_view name, std::string_view key, float& field) {
  return store(field, read_finite_f32(s, name, key));
}

ParamResult<std::array<float, 2>> read_f32_pair(AttrSource& s, std::string_view name, std::string_view key) {
  std::array<double, 2> d{};
  std::string shown;
  switch (settle(s, s.number_pair(name, d, shown))) {
    case Read::Raised: return ParamError::source();
    case Read::Unusable: return ParamError::value(joined(key, " must be a tuple of two floats, got ") + shown);
    case Read::Ok: break;
  }
  const std::array<float, 2> v{narrow_f32(d[0]), narrow_f32(d[1])};
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]))
    return ParamError::value(joined(key, " values must be finite floats"));
  return v;
}

// Only the capitalised and all-lower spellings are accepted, so "LINEAR" fails.
Result<FilterMode, std::string> read_filter_mode(std::string_view text, std::string_view key) {
  if (text == "Linear" || text == "linear") return FilterMode::Linear;
  if (text == "Nearest" || text == "nearest") return FilterMode::Nearest;
  return joined(key, " must be 'Linear' or 'Nearest', got ") + std::string(text);
}

Result<AddressMode, std::string> read_address_mode(std::string_view text, std::string_view key) {
  if (text == "Repeat" || text == "repeat") return AddressMode::Repeat;
  // "Clamp" and "clamp" are aliases for ClampToEdge.
  if (text == "Clamp" || text == "clamp" || text == "ClampToEdge" || text == "clamp_to_edge")
    return AddressMode::ClampToEdge;
  if (text == "MirrorRepeat" || text == "mirror_repeat") return AddressMode::MirrorRepeat;
  return joined(key, " must be 'Repeat', 'ClampToEdge', or 'MirrorRepeat', got ") + std::string(text);
}

ParamResult<std::string> read_text(AttrSource& s, std::string_view name) {
  std::string v;
  if (s.text(name, v) != Read::Ok) return ParamError::source();
  return v;
}

ParamStatus read_flag(AttrSource& s, std::string_view name, bool& field) {
  if (s.flag(name, field) != Read::Ok) return ParamError::source();
  return {};
}

ParamStatus read_low_bits(AttrSource& s, std::string_view name, uint32_t& field) {
  int64_t v = 0;
  if (s.integer(name, v) != Read::Ok) return ParamError::source();
  // Keeps the low 32 bits: -1 becomes 4294967295, and 2^32 + 5 becomes 5.
  field = static_cast<uint32_t>(static_cast<uint64_t>(v));
  return {};
}

ParamStatus read_low_bits(AttrSource& s, std::string_view name, int32_t& field) {
  uint32_t low = 0;
  MERVANE_CHECK_PARAM(read_low_bits(s, name, low));
  // The same 32 bits read as signed, so both -1 and 4294967295 give -1.
  field = static_cast<int32_t>(low);
  return {};
}

void read_optional(AttrSource& s, std::string_view name, float& field) {
  lenient(s, [&] {
    double d = 0.0;
    const Read r = s.number(name, d);
    // The field changes only on a successful read.
    if (r == Read::Ok) field = narrow_f32(d);
    return r;
  });
}

void read_optional(AttrSource& s, std::string_view name, bool& field) {
  lenient(s, [&] { return s.flag(name, field); });
}

void read_optional(AttrSource& s, std::string_view name, uint32_t& field) {
  lenient(s, [&] {
    uint64_t v = 0;
    const Read r = s.index(name, std::numeric_limits<uint32_t>::max(), v);
    if (r == Read::Ok) field = static_cast<uint32_t>(v);
    return r;
  });
}

void read_optional(AttrSource& s, std::string_view name, std::optional<uint64_t>& field) {
  lenient(s, [&] {
    uint64_t v = 0;
    const Read r = s.index(name, std::numeric_limits<uint64_t>::max(), v);
    // Unlike the plain overloads, this one resets the field to none on any failure.
    field = r == Read::Ok ? std::optional<uint64_t>(v) : std::nullopt;
    return r;
  });
}

void read_optional(AttrSource& s, std::string_view name, std::string& field) {
  lenient(s, [&] {
    std::string v;
    const Read r = s.text(name, v);
    if (r == Read::Ok) field = std::move(v);
    return r;
  });
}

void read_optional(AttrSource& s, std::string_view name, std::optional<std::string>& field) {
  lenient(s, [&] {
    std::string v;
    const Read r = s.text(name, v);
    field = r == Read::Ok ? std::optional<std::string>(std::move(v)) : std::nullopt;
    return r;
  });
}

void read_optional(AttrSource& s, std::string_view name, std::array<float, 3>& field) {
  read_components(s, name, field);
}

void read_optional(AttrSource& s, std::string_view name, std::array<float, 4>& field) {
  read_components(s, name, field);
}

// A conversion failure is dropped and the field keeps its value; only a raised access fails.
ParamStatus read_present(AttrSource& s, std::string_view name, float& field) {
  double d = 0.0;
  const Read r = s.number(name, d);
  if (r == Read::Ok) field = narrow_f32(d);
  return access_only(s, r);
}

ParamStatus read_present(AttrSource& s, std::string_view name, bool& field) {
  return access_only(s, s.flag(name, field));
}

ParamStatus read_present(AttrSource& s, std::string_view name, uint32_t& field) {
  int64_t v = 0;
  const Read r = s.integer(name, v);
  // The same low-32-bit narrowing as read_low_bits.
  if (r == Read::Ok) field = static_cast<uint32_t>(static_cast<uint64_t>(v));
  return access_only(s, r);
}

ParamStatus read_present(AttrSource& s, std::string_view name, std::string& field) {
  std::string v;
  const Read r = s.text(name, v);
  if (r == Read::Ok) field = std::move(v);
  return access_only(s, r);
}

}  // namespace mervane::terrain
