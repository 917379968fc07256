#include "viewer/terrain/dem/heights.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "util/format.hpp"

namespace mervane::viewer::terrain_scene {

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
    default: return 8;
  }
}

namespace {

template <typename T>
void convert_as(const uint8_t* src, std::span<float> out) {
  for (size_t i = 0; i < out.size(); ++i) {
    T v;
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
    case SampleType::F32: std::memcpy(out.data(), src, out.size() * 4); return;
    case SampleType::F64: return convert_as<double>(src, out);
  }
}

HeightRange measure_height_range(std::span<const float> heights) {
  HeightRange r{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  for (float h : heights) {
    if (!std::isfinite(h) || !(h > kLowestHeight && h < kHighestHeight)) continue;
    if (h < r.min) r.min = h;
    if (h > r.max) r.max = h;
  }
  return r;
}

void clean_heights(std::span<float> heights, const HeightRange& range) {
  for (float& h : heights)
    if (!std::isfinite(h) || h > kHighestHeight || h < kLowestHeight) h = range.min;
}

std::string height_range_line(const HeightRange& r) {
  return "[terrain] Height range: " + fmt::fixed(r.min, 1) + " to " + fmt::fixed(r.max, 1) +
         " (range: " + fmt::fixed(r.max - r.min, 1) + ")";
}

}  // namespace mervane::viewer::terrain_scene
