/*
 * Turns raw raster samples into float heights, then measures and repairs their range. A sample
 * type comes from a format code and bit count, and convert_samples turns each sample into a float.
 * measure_height_range finds the extremes among heights inside the open bounds. clean_heights then
 * replaces out-of-bounds heights with that range's minimum, so measuring must come before
 * cleaning.
 */
#include "viewer/terrain/dem/heights.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/format.hpp"

namespace mervane::viewer::terrain_scene {

// Any other pair, such as format 3 with 16 bits, or an unknown format code, yields no type.
std::optional<SampleType> sample_type(uint16_t format, uint16_t bits) {
  switch (format) {
    case 1:  // unsigned integer
      if (bits == 8) return SampleType::U8;
      if (bits == 16) return SampleType::U16;
      if (bits == 32) return SampleType::U32;
      if (bits == 64) return SampleType::U64;
      break;
    case 2:  // signed integer
      if (bits == 8) return SampleType::I8;
      if (bits == 16) return SampleType::I16;
      if (bits == 32) return SampleType::I32;
      if (bits == 64) return SampleType::I64;
      break;
    case 3:  // IEEE float
      if (bits == 32) return SampleType::F32;
      if (bits == 64) return SampleType::F64;
      break;
    default:
      break;
  }
  return std::nullopt;
}

size_t sample_bytes(SampleType type) {
  switch (type) {
    case SampleType::U8:
    case SampleType::I8: return 1;
    case SampleType::U16:
    case SampleType::I16: return 2;
    case SampleType::U32:
    case SampleType::I32:
    case SampleType::F32: return 4;
    // Only U64, I64 and F64 reach this default, and all three are 8 bytes wide.
    default: return 8;
  }
}

namespace {

template <typename T>
void convert_as(const uint8_t* src, std::span<float> out) {
  for (size_t i = 0; i < out.size(); ++i) {
    T v;
    // memcpy reads each sample without needing src to be aligned for T, in the host's byte order;
    // 64-bit integers may lose precision as floats.
    std::memcpy(&v, src + i * sizeof(T), sizeof(T));
    out[i] = static_cast<float>(v);
  }
}

}  // namespace

void convert_samples(const uint8_t* src, SampleType type, std::span<float> out) {
  switch (type) {
    case SampleType::U8: return convert_as<uint8_t>(src, out);
    case SampleType::U16: return convert_as<uint16_t>(src, out);
    case SampleType::U32: return convert_as<uint32_t>(src, out);
    case SampleType::U64: return convert_as<uint64_t>(src, out);
    case SampleType::I8: return convert_as<int8_t>(src, out);
    case SampleType::I16: return convert_as<int16_t>(src, out);
    case SampleType::I32: return convert_as<int32_t>(src, out);
    case SampleType::I64: return convert_as<int64_t>(src, out);
    // F32 needs no conversion, so the bytes are copied straight into out.
    case SampleType::F32: std::memcpy(out.data(), src, out.size() * 4); return;
    case SampleType::F64: return convert_as<double>(src, out);
  }
}

HeightRange measure_height_range(std::span<const float> heights) {
  // NaN and the infinities fail both comparisons of the open interval, so
  // they are never counted.
  float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
  // Both loops share i: the SIMD loop leaves it at the first sample not yet read, and the scalar
  // loop handles what remains.
  size_t i = 0;
#if defined(__SSE2__)
  // Four lanes at a time; samples not counted are replaced by the start
  // values, which never move the range.
  const __m128 low = _mm_set1_ps(kLowestHeight), high = _mm_set1_ps(kHighestHeight);
  __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
  // For example [2, NaN, 7, 4, 1], with every finite value inside the bounds: the SIMD loop reads
  // the first four and finds 2..7, and the scalar tail adds 1, giving {1, 7}.
  for (; i + 4 <= heights.size(); i += 4) {
    const __m128 h = _mm_loadu_ps(heights.data() + i);
    const __m128 counted = _mm_and_ps(_mm_cmpgt_ps(h, low), _mm_cmplt_ps(h, high));
    vlo = _mm_min_ps(vlo, _mm_or_ps(_mm_and_ps(counted, h), _mm_andnot_ps(counted, _mm_set1_ps(lo))));
    vhi = _mm_max_ps(vhi, _mm_or_ps(_mm_and_ps(counted, h), _mm_andnot_ps(counted, _mm_set1_ps(hi))));
  }
  float lanes_lo[4], lanes_hi[4];
  _mm_storeu_ps(lanes_lo, vlo);
  _mm_storeu_ps(lanes_hi, vhi);
  // The four lanes are folded into the scalar lo and hi before the tail, so the tail compares
  // against every sample already read.
  for (int k = 0; k < 4; ++k) {
    lo = std::min(lo, lanes_lo[k]);
    hi = std::max(hi, lanes_hi[k]);
  }
#endif
  for (; i < heights.size(); ++i) {
    const float h = heights[i];
    if (h > kLowestHeight && h < kHighestHeight) {
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
  }
  // If no sample was counted the result is {float max, -float max}, so min is greater than max.
  return {lo, hi};
}

void clean_heights(std::span<float> heights, const HeightRange& range) {
  // Kept exactly when inside the closed interval; NaN fails both comparisons.
  const float replacement = range.min;
  // These bounds are closed, unlike the open ones used when measuring, so a sample equal to
  // kLowestHeight or kHighestHeight is kept even though it never set the range. Rejected samples,
  // infinities included, become range.min.
  for (float& h : heights) h = h >= kLowestHeight && h <= kHighestHeight ? h : replacement;
}

std::string height_range_line(const HeightRange& r) {
  return "[terrain] Height range: " + fmt::fixed(r.min, 1) + " to " + fmt::fixed(r.max, 1) +
         " (range: " + fmt::fixed(r.max - r.min, 1) + ")";
}

}  // namespace mervane::viewer::terrain_scene
