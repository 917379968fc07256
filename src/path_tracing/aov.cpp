/*
 * Names each AOV kind, picks its storage texture format, and creates one texture per requested
 * kind, recording which kinds exist in a bitmask.
 */
#include "path_tracing/aov.hpp"

#include <string>

#include "gpu/resources.hpp"

namespace mervane::path_tracing {

const char* aov_name(AovKind kind) {
  switch (kind) {
    case AovKind::Albedo: return "albedo";
    case AovKind::Normal: return "normal";
    case AovKind::Depth: return "depth";
    case AovKind::Direct: return "direct";
    case AovKind::Indirect: return "indirect";
    case AovKind::Emission: return "emission";
    case AovKind::Visibility: return "visibility";
  }
  // Reached only for a value outside the enumerators, such as a cast from an out-of-range byte.
  return "unknown";
}

WGPUTextureFormat aov_format(AovKind kind) {
  switch (kind) {
    case AovKind::Depth: return WGPUTextureFormat_R32Float;
    case AovKind::Visibility: return WGPUTextureFormat_RGBA8Unorm;
    default: return WGPUTextureFormat_RGBA16Float;
  }
}

gpu::Expected<AovTargets> create_aov_targets(WGPUDevice device, uint32_t width, uint32_t height,
                                             std::span<const AovKind> kinds) {
  AovTargets targets;
  targets.width = width;
  targets.height = height;
  // An empty span gives no textures and mask 0 but still records the size; the first texture that
  // fails to be created returns its error instead of the partial set.
  for (AovKind kind : kinds) {
    const std::string label = std::string("AOV_") + aov_name(kind);
    auto texture = gpu::create_texture(device, {.label = label,
                                                .width = width,
                                                .height = height,
                                                .format = aov_format(kind),
                                                .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_StorageBinding});
    if (!texture) return texture.error();
    targets.textures.insert_or_assign(kind, std::move(*texture));
    // Bit positions follow the enum values: Albedo and Depth give 1 | 4 = 5.
    targets.mask |= 1u << static_cast<uint32_t>(kind);
  }
  return targets;
}

}  // namespace mervane::path_tracing
