/*
 * Writes a Json tree as indented text in the layout of Python's json.dumps with sorted keys and
 * indent N. json_pretty_text starts put at depth 0. put recurses through the containers, hands
 * strings to put_string and floats to python_float_text, and writes null for any other kind.
 */
#include "util/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "util/utf8.hpp"

namespace mervane {
namespace {

void put_string(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto put_unit = [&](uint32_t u) {
    out += "\\u";
    // Writes four hex digits, high nibble first. Every value passed here is below 0x10000.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 15];
  };
  out += '"';
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    const uint32_t c = text::decode_at(s, i, len);  // malformed bytes: U+FFFD
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += static_cast<char>(c);
        } else if (c >= 0x10000) {  // a surrogate pair
          put_unit(0xD800 + ((c - 0x10000) >> 10));
          put_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          put_unit(c);
        }
    }
  }
  out += '"';
}

void put(std::string& out, const Json& v, int indent, int depth) {
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * d, ' ');
  };
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : v.items()) {  // std::map: ascending byte order
        // The comma goes before the newline, so no line ends in a space.
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        put_string(out, key);
        out += ": ";
        put(out, member, indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        newline(depth + 1);
        put(out, v[i], indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::string: put_string(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::number_float: out += python_float_text(v.get<double>()); return;
    case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    default: out += "null"; return;
  }
}

}  // namespace

std::string python_float_text(double v) {
  if (!std::isfinite(v)) return "null";
  // Zero is written as 0.0 and keeps its sign, so -0.0 gives "-0.0".
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  // buf: "-d.ddde+XX" with the shortest round-trip digits.
  const std::string_view sci(buf, static_cast<size_t>(end - buf));
  const bool negative = sci[0] == '-';
  const size_t e_at = sci.find('e');
  int exp = 0;
  // from_chars accepts no leading '+', so the '+' is skipped; a '-' is parsed as the sign.
  std::from_chars(buf + e_at + (sci[e_at + 1] == '+' ? 2 : 1), end, exp);
  std::string digits;
  for (char c : sci.substr(negative, e_at - negative))
    if (c != '.') digits += c;
  const size_t n = digits.size();

  std::string out;
  if (negative) out += '-';
  // Python's repr switches to exponent form below 1e-4 and from 1e16. For 0.0015 (digits 15, exp
  // -3) this writes "0.", two zeros, then "15". For 123.45 (digits 12345, exp 2) it splits after
  // three digits. For 2.0 (digits 2, exp 0) it pads with no zeros and adds ".0".
  if (exp >= -4 && exp < 16) {  // fixed notation
    if (exp < 0) {
      out.append("0.").append(static_cast<size_t>(-exp - 1), '0').append(digits);
    } else if (n <= static_cast<size_t>(exp) + 1) {
      out.append(digits).append(static_cast<size_t>(exp) + 1 - n, '0').append(".0");
    } else {
      out.append(digits, 0, static_cast<size_t>(exp) + 1).append(".").append(digits, static_cast<size_t>(exp) + 1);
    }
    return out;
  }
  out += digits[0];
  if (n > 1) out.append(".").append(digits, 1);
  char tail[16];
  // The exponent has at least two digits: 1e-5 gives "1e-05" and 1e300 gives "1e+300".
  std::snprintf(tail, sizeof tail, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
  return out.append(tail);
}

std::string json_pretty_text(const Json& value, int indent) {
  std::string out;
  put(out, value, indent, 0);
  return out;
}

}  // namespace mervane
