#pragma once
// DEM samples as heights: the ten sample types converted to f32, the range
// of the plausible samples and the replacement of the rest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mervane::viewer::terrain_scene {

enum class SampleType { U8, U16, U32, U64, I8, I16, I32, I64, F32, F64 };

// The type of TIFF SampleFormat `format` (1 unsigned, 2 signed, 3 float) at
// `bits` per sample; absent for any other pair.
std::optional<SampleType> sample_type(uint16_t format, uint16_t bits);
size_t sample_bytes(SampleType type);

// Converts `out.size()` samples of `type` in native byte order at `src` to
// the nearest f32 (f32 samples as they are).
void convert_samples(const uint8_t* src, SampleType type, std::span<float> out);

// Heights counted in the range lie strictly inside this interval.
inline constexpr float kLowestHeight = -1000.0f;
inline constexpr float kHighestHeight = 10000.0f;

struct HeightRange {
  float min = 0.0f;
  float max = 0.0f;
};

// The range of the finite samples strictly inside (-1000, 10000); without
// any, min is the largest finite f32 and max its negative.
HeightRange measure_height_range(std::span<const float> heights);

// Replaces every sample that is not finite or lies outside [-1000, 10000]
// by `range.min`.
void clean_heights(std::span<float> heights, const HeightRange& range);

// "[terrain] Height range: {min} to {max} (range: {max - min})", one decimal each.
std::string height_range_line(const HeightRange& range);

}  // namespace mervane::viewer::terrain_scene
