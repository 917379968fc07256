#pragma once
// The GPU light record, mirrored from the `LightGPU` struct of lights.wgsl
// (storage-buffer layout: five 16-byte rows, uploaded back to back).
#include <cstddef>
#include <cstdint>

namespace mervane::lighting {

enum class LightType : uint32_t {
  Directional = 0,
  Point = 1,
  Spot = 2,
  Environment = 3,
  AreaRect = 4,
  AreaDisk = 5,
  AreaSphere = 6,
};

// "Directional" … "AreaSphere"; "Unknown" for any other code.
const char* light_type_name(uint32_t code);

struct LightGPU {
  uint32_t type_ = 0;            // LightType code
  float intensity = 0.0f;
  float range = 0.0f;
  uint32_t env_texture_index = 0;
  float color[3] = {0.0f, 0.0f, 0.0f};
  float _pad1 = 0.0f;
  float pos_ws[3] = {0.0f, 0.0f, 0.0f};
  float _pad2 = 0.0f;
  float dir_ws[3] = {0.0f, 0.0f, 0.0f};
  float _pad3 = 0.0f;
  float cone_cos[2] = {0.0f, 0.0f};   // cos inner, cos outer (spot)
  float area_half[2] = {0.0f, 0.0f};  // rect half-extents; disk and sphere radius in [0]
};

static_assert(sizeof(LightGPU) == 80);
static_assert(offsetof(LightGPU, type_) == 0);
static_assert(offsetof(LightGPU, intensity) == 4);
static_assert(offsetof(LightGPU, range) == 8);
static_assert(offsetof(LightGPU, env_texture_index) == 12);
static_assert(offsetof(LightGPU, color) == 16);
static_assert(offsetof(LightGPU, _pad1) == 28);
static_assert(offsetof(LightGPU, pos_ws) == 32);
static_assert(offsetof(LightGPU, _pad2) == 44);
static_assert(offsetof(LightGPU, dir_ws) == 48);
static_assert(offsetof(LightGPU, _pad3) == 60);
static_assert(offsetof(LightGPU, cone_cos) == 64);
static_assert(offsetof(LightGPU, area_half) == 72);

}  // namespace mervane::lighting
