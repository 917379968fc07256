#pragma once
// AOV storage textures of the path tracers.
#include <cstdint>
#include <map>
#include <span>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::path_tracing {

enum class AovKind : uint8_t {
  Albedo = 0,
  Normal = 1,
  Depth = 2,
  Direct = 3,
  Indirect = 4,
  Emission = 5,
  Visibility = 6,
};

inline constexpr AovKind kAllAovKinds[] = {AovKind::Albedo,   AovKind::Normal,   AovKind::Depth,
                                           AovKind::Direct,   AovKind::Indirect, AovKind::Emission,
                                           AovKind::Visibility};

const char* aov_name(AovKind kind);           // "albedo", …
WGPUTextureFormat aov_format(AovKind kind);  // rgba16float, r32float (depth), rgba8unorm (visibility)

struct AovTargets {
  std::map<AovKind, gpu::Texture> textures;
  uint32_t mask = 0;  // bit 1 << kind per texture made
  uint32_t width = 0;
  uint32_t height = 0;
};

// One "AOV_<name>" texture per kind (copy source, storage binding); a later
// request of the same kind replaces the earlier texture.
gpu::Expected<AovTargets> create_aov_targets(WGPUDevice device, uint32_t width, uint32_t height,
                                             std::span<const AovKind> kinds);

}  // namespace mervane::path_tracing
