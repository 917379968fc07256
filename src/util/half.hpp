#pragma once
// Single to half precision for GPU uploads: round to nearest, ties to even;
// subnormal results and signed zeros as IEEE 754 gives them. Finite values
// beyond the half range clamp to +-65504 and NaN becomes 0, so an upload
// never turns a large finite radiance into infinity or carries NaN into
// filtering; infinities stay infinities.
#include <cstdint>
#include <cstring>
#include <span>

namespace mervane {

inline uint16_t float_to_half(float value) {
  uint32_t f;
  std::memcpy(&f, &value, 4);
  const uint16_t sign = static_cast<uint16_t>((f >> 16) & 0x8000u);
  const uint32_t abs = f & 0x7FFFFFFFu;
  if (abs > 0x7F800000u) return 0;                   // NaN
  if (abs == 0x7F800000u) return sign | 0x7C00u;     // infinity
  if (abs >= 0x477FF000u) return sign | 0x7BFFu;     // rounds to >= 65520: clamp to 65504
  if (abs < 0x38800000u) {                           // below 2^-14: subnormal half or zero
    if (abs < 0x33000000u) return sign;              // below half of the smallest subnormal
    const uint32_t mant = (abs & 0x007FFFFFu) | 0x00800000u;
    const int shift = 126 - static_cast<int>(abs >> 23);  // 14 + (113 - exp) ... from 14 to 24
    const uint32_t kept = mant >> shift;
    const uint32_t rest = mant & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    uint32_t h = kept + (rest > halfway || (rest == halfway && (kept & 1u)));
    return sign | static_cast<uint16_t>(h);
  }
  // Normal: rebias the exponent, round the 13 dropped mantissa bits.
  const uint32_t rebased = abs - 0x38000000u;
  uint32_t h = rebased >> 13;
  const uint32_t rest = rebased & 0x1FFFu;
  h += (rest > 0x1000u || (rest == 0x1000u && (h & 1u)));
  return sign | static_cast<uint16_t>(h);
}

// IEEE 754 conversion for data that must keep its meaning (height texels):
// round to nearest, ties to even; values beyond the half range become
// infinity and NaN stays a (quiet) NaN.
inline uint16_t float_to_half_ieee(float value) {
  uint32_t f;
  std::memcpy(&f, &value, 4);
  const uint16_t sign = static_cast<uint16_t>((f >> 16) & 0x8000u);
  const uint32_t abs = f & 0x7FFFFFFFu;
  if (abs > 0x7F800000u) return sign | 0x7E00u | static_cast<uint16_t>((abs >> 13) & 0x3FFu);
  if (abs >= 0x477FF000u) return sign | 0x7C00u;  // rounds to 65520 or more
  return float_to_half(value);
}

}  // namespace mervane
