/*
 * Formats floats and strings for debug text. short_f32 takes shortest round-trip digits from
 * std::to_chars and writes them positionally for magnitudes in [1e-4, 1e16), in exponent form
 * otherwise. plain_f32 lays the same digits out positionally into a caller's buffer. quoted
 * escapes text by code point using the non-printable ranges.
 */
#include "util/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace mervane::fmt {
namespace {

// The shortest round-trip digits of a finite, non-zero value: the value is
// digits[0].digits[1..] x 10^exp.
struct Decimal {
  bool negative;
  std::string digits;
  int exp;
};

template <class F>
Decimal shortest_decimal(F v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);  // e.g. "-1.2345e+02"
  // The sign is split off: -123.45f gives "-1.2345e+02", so negative, digits "12345", exp 2.
  Decimal d{sci.front() == '-', {}, 0};
  if (d.negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  for (char c : sci.substr(0, e))
    if (c != '.') d.digits += c;
  d.exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Plain positional notation; whole numbers get ".0".
std::string positional(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  const std::string& digits = d.digits;
  // Digits "15" with exp -3 give 0.0015; "12" with exp 3 gives 1200.0; "12345" with exp 2 gives
  // 123.45.
  if (d.exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exp - 1), '0');
    out += digits;
  } else if (static_cast<size_t>(d.exp) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(d.exp) + 1 - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<size_t>(d.exp) + 1);
    out += '.';
    out.append(digits, static_cast<size_t>(d.exp) + 1, std::string::npos);
  }
  return out;
}

template <class F>
std::string short_form(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  Decimal d = shortest_decimal(v);
  F mag = std::fabs(v);
  // 1e16f fails the test and prints "1e16"; 0.0001f passes and prints "0.0001".
  if (mag < F(1e16) && mag >= F(1e-4)) return positional(d);
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1, std::string::npos);
  }
  out += 'e';
  out += std::to_string(d.exp);
  return out;
}

struct CodeRange {
  char32_t first, last;
};

constexpr CodeRange kNonPrintable[] = {
#include "util/format_nonprintable.inc"
};

// Control, format, surrogate, private-use, unassigned and separator code
// points (the plain space excepted) are not printable.
bool printable(char32_t c) {
  const CodeRange* end = std::end(kNonPrintable);
  // The table must be sorted by last. c is printable when no range ends at or after it, or when it
  // lies before that range's first.
  const CodeRange* r = std::lower_bound(std::begin(kNonPrintable), end, c,
                                        [](const CodeRange& range, char32_t v) { return range.last < v; });
  return r == end || c < r->first;
}

// Decodes one UTF-8 sequence; invalid bytes decode as themselves.
char32_t next_code_point(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // An invalid lead byte, or a sequence running past the end, is one byte. Continuation bytes are
  // not checked, so the next len - 1 bytes are taken whatever they hold.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  i += len;
  return cp;
}

}  // namespace

std::string short_f32(float v) { return short_form(v); }

char* plain_f32(float v, char* out) {
  if (std::isnan(v)) return std::copy_n("NaN", 3, out);
  if (std::isinf(v)) return v < 0 ? std::copy_n("-inf", 4, out) : std::copy_n("inf", 3, out);
  // Zero prints "0" or "-0" with no ".0", unlike short_f32.
  if (v == 0) return std::signbit(v) ? std::copy_n("-0", 2, out) : std::copy_n("0", 1, out);
  // Shortest round-trip digits in scientific form ("-1.2345e+02"), laid
  // out positionally.
  char sci[32];
  const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') *out++ = *p++;
  char digits[16];
  int n = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp = 0;
  // from_chars rejects a leading '+', so it is skipped; a '-' is parsed with the number.
  std::from_chars(p + 1 + (p[1] == '+'), end, exp);
  while (n > 1 && digits[n - 1] == '0') --n;
  if (exp < 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -exp - 1, '0');
    return std::copy_n(digits, n, out);
  }
  // Same layout as positional without ".0": digits "12" with exp 3 give "1200".
  if (exp + 1 >= n) return std::fill_n(std::copy_n(digits, n, out), exp + 1 - n, '0');
  out = std::copy_n(digits, exp + 1, out);
  *out++ = '.';
  return std::copy_n(digits + exp + 1, n - exp - 1, out);
}

std::string plain_f32(float v) {
  char buf[kPlainF32Max];
  return std::string(buf, plain_f32(v, buf));
}

std::string fixed(double v, int digits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t c = next_code_point(text, i);
    switch (c) {
      // These get short escapes; continue skips the printable check.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (printable(c)) {
      out.append(text.substr(start, i - start));
    } else {
      char buf[24];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out += '"';
  return out;
}

std::string tuple_f32(const float* v, int n) {
  std::string out = "(";
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += short_f32(v[i]);
  }
  out += ')';
  return out;
}

}  // namespace mervane::fmt
