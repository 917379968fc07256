#pragma once
// Text forms shared by representations and reports.
#include <string>
#include <string_view>

namespace mervane::fmt {

// Shortest decimal that reads back as the same 32-bit float, always with a
// fractional digit ("1.0", "0.8"); exponent form ("1e-5", "1.5e16") when the
// magnitude is >= 1e16 or non-zero below 1e-4; "NaN", "inf", "-inf".
std::string short_f32(float v);

// Shortest decimal that reads back as the same 32-bit float, never in
// exponent form and without a ".0" for whole numbers ("2", "1.5",
// "0.00001", "100000000000000000000"); "NaN", "inf", "-inf".
std::string plain_f32(float v);
// The same text written at `out` (room for kPlainF32Max bytes, no NUL);
// returns the end of the text.
inline constexpr size_t kPlainF32Max = 64;
char* plain_f32(float v, char* out);

// The exact stored value written with exactly `digits` fractional digits,
// rounded to the nearest such decimal ("270.0" for 270.04998779296875, 1).
std::string fixed(double v, int digits);

// Text between double quotes; `"` and `\` escaped, \t \r \n \0 spelled out,
// other non-printable characters as \u{hex}.
std::string quoted(std::string_view text);

// "(a, b, c)" with each component in the short form.
std::string tuple_f32(const float* v, int n);

inline const char* boolean(bool b) { return b ? "true" : "false"; }

}  // namespace mervane::fmt
