#pragma once
// Quality tiers of the image-based lighting and their size tables, and the
// parameter block shared by the precompute programs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mervane::ibl {

enum class IblQuality : uint8_t { Low = 0, Medium = 1, High = 2, Ultra = 3 };

inline constexpr uint32_t kBrdfSize = 512;

struct QualitySizes {
  uint32_t irradiance;  // irradiance cube face
  uint32_t specular;    // specular cube face, also the initial base resolution
  uint32_t mips;        // specular mip levels: quality + 5
};

constexpr QualitySizes quality_sizes(IblQuality q) {
  constexpr QualitySizes kTable[] = {{64, 128, 5}, {128, 256, 6}, {256, 512, 7}, {256, 1024, 8}};
  return kTable[static_cast<int>(q)];
}

// "Low", "Medium", "High", "Ultra".
std::string_view quality_name(IblQuality q);
// "low", "medium", "high", "ultra".
std::string_view quality_lower_name(IblQuality q);

// Mirrors `PrefilterUniforms` of the WGSL programs (48 bytes, all 4-byte members).
struct PrefilterUniforms {
  uint32_t env_size = 0;
  uint32_t src_width = 0;
  uint32_t src_height = 0;
  uint32_t face_count = 6;
  uint32_t mip_level = 0;
  uint32_t max_mip_levels = 0;
  uint32_t sample_count = 1024;
  uint32_t brdf_size = kBrdfSize;
  float roughness = 0.0f;
  float intensity = 1.0f;
  float pad0 = 0.0f;
  float pad1 = 0.0f;
};
static_assert(sizeof(PrefilterUniforms) == 48);
static_assert(offsetof(PrefilterUniforms, sample_count) == 24);
static_assert(offsetof(PrefilterUniforms, roughness) == 32);

}  // namespace mervane::ibl
