#pragma once
// IBL: an HDR environment kept on the CPU with its lighting parameters, and
// the GPU side built from it on first use by a renderer (ensure_gpu_state):
// the quality tier chosen from the adapter and the memory budget, an
// IblRenderer fitted under a 64 MiB cap, its cache, and the views and sampler
// renderers bind. The GPU side is reused while the device and tier stay.
//
//   auto shared = ensure_gpu_state(ibl, *ctx.cache, queue);   // or an error text
//   bind (*shared)->specular_view, irradiance_view, sampler, brdf_view, mip_count
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "formats/hdr_reader.hpp"
#include "gpu/handle.hpp"
#include "lighting/ibl/renderer.hpp"
#include "util/error.hpp"

namespace mervane::lighting {

using ibl::IblQuality;

// The highest IBL intensity taken anywhere: far above any that lights a scene
// sensibly; frames stay finite up to it (1e25 turned the terrain black).
inline constexpr float kMaxIblIntensity = 1e4f;

struct IblSharedResources {
  gpu::TextureView irradiance_view;  // "ibl.irradiance.shared"
  gpu::TextureView specular_view;    // "ibl.specular.shared"
  gpu::TextureView brdf_view;        // "ibl.brdf_lut.shared"
  gpu::Sampler sampler;              // "ibl.env.sampler"
  uint32_t mip_count = 1;
};

struct IblGpuState {
  ibl::IblRenderer renderer;
  gpu::Device device;  // the device it was built on (identity)
  std::shared_ptr<IblSharedResources> shared;
  IblQuality tier = IblQuality::Low;
};

struct IblGpuSlot {
  std::mutex mutex;
  std::optional<IblGpuState> state;
};

struct IBL {
  std::string path;
  std::optional<std::string> cache_dir;
  std::shared_ptr<IblGpuSlot> gpu_state = std::make_shared<IblGpuSlot>();
  std::shared_ptr<const formats::HdrImage> hdr_image;
  float intensity = 1.0f;
  float rotation_deg = 0.0f;
  uint32_t base_resolution = 256;
  bool auto_quality = true;
  IblQuality quality = IblQuality::Medium;

  // Drops the GPU side; the next render rebuilds it.
  void forget_gpu_state() const;
};

// A quality text (ASCII letters compared case-insensitively): "low",
// "medium", "high", "ultra", and "auto" when allowed (Medium with the
// automatic flag).
struct QualityChoice {
  IblQuality quality;
  bool automatic;
};
std::optional<QualityChoice> parse_quality(std::string_view text, bool allow_auto);

// The HDR file read into a new IBL; the text of the IOError on failure
// ("Failed to load HDR file '<path>': <reader's error>").
Result<IBL, std::string> ibl_from_hdr(const std::string& path, float intensity, float rotate_deg, QualityChoice q);

// "IBL(path='sky.hdr', intensity=1.0, rotation_deg=90.0, quality='medium')".
std::string ibl_repr(const IBL& ibl);

// The tier for an adapter: the configured one, or with the automatic flag
// Low for integrated, virtual and CPU adapters (and known integrated names
// of other types) and High otherwise; logs the choice.
IblQuality select_tier(bool automatic, IblQuality configured, WGPUAdapterType type, const std::string& adapter_name);

// Bytes of a tier's maps, used to lower a tier above 384 MiB.
uint64_t tier_estimate(IblQuality q);

// Sizes of one build fitted under the 64 MiB cap: the base edge halves
// first, then the irradiance edge, then the BRDF table, and only then are
// specular mip levels dropped; the specular edge is kept.
struct BuildPlan {
  uint32_t base;
  uint32_t irradiance;
  uint32_t specular;
  uint32_t mips;
  uint32_t brdf;
  uint64_t bytes() const;
};
BuildPlan plan_ibl_build(uint32_t base_resolution, IblQuality tier);

// The shared resources for the cache's device, built or reused; an error
// text on failure. The programs come from `cache`.
Result<std::shared_ptr<IblSharedResources>, std::string> ensure_gpu_state(const IBL& ibl, gpu::PipelineCache& cache,
                                                                          WGPUQueue queue);

}  // namespace mervane::lighting
