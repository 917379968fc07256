#pragma once
// Specular preservation of an OFF/ON capture pair: the mean luminance of the
// brightest 1 % of OFF pixels (k = min(n, ceil(0.01 n))), compared between
// the two images of 8-bit RGBA pixels.
#include <cstdint>
#include <span>
#include <string>

namespace mervane::viewer {

// How many of n pixels count as the brightest 1 %.
uint64_t brightest_count(uint64_t n);

// |mean ON - mean OFF| over the k brightest OFF pixels, luminances
// (0.2126 R + 0.7152 G + 0.0722 B) / 255 in single precision. Both spans hold
// the same number of RGBA pixels; ties keep pixel order. 0 for no pixels.
float specular_preservation_delta(std::span<const uint8_t> off, std::span<const uint8_t> on);

// "PASS (delta=0.0031)" when delta <= 0.01, else "FAIL (delta=...)".
std::string specular_preservation_text(float delta);

}  // namespace mervane::viewer
