#pragma once
// Line and token reading shared by the OBJ and MTL readers.
//
//   LineReader lines(std::move(file));
//   std::string_view line;
//   while (true) {
//     auto more = lines.next(line);           // IoError on a read failure or bad UTF-8
//     if (!more) return ...; if (!*more) break;
//     std::string_view rest = line, keyword;
//     if (!next_token(rest, keyword) || keyword[0] == '#') continue;
//   }
//
// A line ends at a line feed; a carriage return before it is dropped; the
// last line needs no line feed. Tokens are separated by Unicode White_Space.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/file_reader.hpp"

namespace mervane::io {

class LineReader {
 public:
  explicit LineReader(InputFile file) : file_(std::move(file)) {}
  // The next line (valid until the next call); false at the end of the file.
  Result<bool, IoError> next(std::string_view& line);

 private:
  FileReader file_;
  std::string buf_;
};

// Takes the next whitespace-separated token off the front of `rest`; false
// when none is left.
bool next_token(std::string_view& rest, std::string_view& token);

// A token that is wholly a decimal number (optional sign, digits with an
// optional fraction and exponent, or inf, infinity, nan in any case) as the
// nearest 32-bit float (beyond the range: infinity or zero); none for
// anything else.
std::optional<float> parse_f32(std::string_view token);
inline float parse_f32_or(std::string_view token, float fallback) { return parse_f32(token).value_or(fallback); }

// A token that is wholly a decimal signed 32-bit integer with an optional
// sign; 0 for anything else, out-of-range values included.
int32_t parse_i32_or_zero(std::string_view token);

// The next token as a float, `fallback` when missing or unreadable.
inline float next_f32(std::string_view& rest, float fallback) {
  std::string_view t;
  return next_token(rest, t) ? parse_f32_or(t, fallback) : fallback;
}

}  // namespace mervane::io
