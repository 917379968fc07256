/*
 * Turns an IBL record into GPU lighting resources, with helpers for reading a quality text,
 * loading an HDR file, choosing a tier, estimating memory and fitting a build plan.
 * ensure_gpu_state links them, holding the slot's mutex throughout. It picks a tier from the
 * adapter and lowers it while its estimate exceeds kTierThreshold. It returns the cached shared
 * resources when the device and tier match. Otherwise it fits a BuildPlan under kBuildCap,
 * configures a new IblRenderer, uploads the image, builds the maps and stores the renderer,
 * device, views and tier in the slot that copies of the IBL share.
 */
#include "lighting/ibl_wrapper.hpp"

#include <algorithm>

#include "core/gpu_context.hpp"
#include "core/memory_budget.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "lighting/ibl/cache_file.hpp"
#include "lighting/ibl/environment.hpp"
#include "lighting/ibl/resources.hpp"
#include "util/format.hpp"
#include "util/log.hpp"

namespace mervane::lighting {
namespace {

constexpr const char* kTarget = "mervane::lighting::ibl_wrapper";
constexpr const char* kBudgetTarget = "mervane::util::memory_budget";
constexpr uint64_t kTierThreshold = 402653184;  // 384 MiB
constexpr uint64_t kBuildCap = 67108864;        // 64 MiB

// Bytes as MiB text with two decimals: 67108864 gives "64.00".
std::string mib(uint64_t bytes) { return fmt::fixed(static_cast<double>(bytes) / 1048576.0, 2); }

uint64_t specular_bytes(uint32_t s, uint32_t mips) {
  uint64_t sum = 0;
  // Sums the edge squared times 48 for each level. The edge halves per level, and the loop stops
  // after `mips` levels, after 32 shifts, or when the edge reaches 0. For s=256 and mips=3:
  // (65536+16384+4096)·48 = 4128768. For s=4 and mips=5 only the edges 4, 2 and 1 count.
  for (uint32_t k = 0; k < mips && k < 32 && (s >> k) > 0; ++k) sum += static_cast<uint64_t>(s >> k) * (s >> k) * 48;
  return sum;
}

uint64_t square(uint64_t v) { return v * v; }

bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// Takes a copy so it can lowercase ASCII letters in place. It then needs both words of a pair to
// appear anywhere in the name, so "Intel(R) UHD Graphics" matches.
bool integrated_name(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return (contains(name, "intel") && contains(name, "uhd")) || (contains(name, "intel") && contains(name, "iris")) ||
         (contains(name, "amd") && contains(name, "radeon") && contains(name, "graphics")) ||
         (contains(name, "apple") && contains(name, "m1")) || (contains(name, "apple") && contains(name, "m2"));
}

// Makes cube views of the irradiance and specular maps and a view of the BRDF table, and clones
// the renderer's environment sampler. The first view that fails returns its error before anything
// is stored.
gpu::Expected<std::shared_ptr<IblSharedResources>> make_shared_resources(const ibl::IblRenderer& r, uint32_t mips) {
  auto shared = std::make_shared<IblSharedResources>();
  auto irr = gpu::create_view(r.irradiance_cube.get(), "ibl.irradiance.shared",
                              {.dimension = WGPUTextureViewDimension_Cube, .layer_count = 6});
  if (!irr) return irr.error();
  auto spec = gpu::create_view(r.specular_cube.get(), "ibl.specular.shared",
                               {.dimension = WGPUTextureViewDimension_Cube, .layer_count = 6});
  if (!spec) return spec.error();
  auto brdf = gpu::create_view(r.brdf_lut.get(), "ibl.brdf_lut.shared");
  if (!brdf) return brdf.error();
  shared->irradiance_view = std::move(*irr);
  shared->specular_view = std::move(*spec);
  shared->brdf_view = std::move(*brdf);
  shared->sampler = r.programs.env_sampler.clone();
  shared->mip_count = mips;
  return shared;
}

}  // namespace

// Takes the shared slot's lock, so it cannot interleave with a build in ensure_gpu_state. Copies
// of an IBL share gpu_state, so the reset drops the GPU side for all of them, and the next
// ensure_gpu_state call rebuilds it.
void IBL::forget_gpu_state() const {
  std::lock_guard lock(gpu_state->mutex);
  gpu_state->state.reset();
}

// Lowercases ASCII letters so "HIGH" matches "high". "auto" is accepted only with allow_auto and
// maps to Medium with the automatic flag set. Any other text gives nullopt.
std::optional<QualityChoice> parse_quality(std::string_view text, bool allow_auto) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  for (IblQuality q : {IblQuality::Low, IblQuality::Medium, IblQuality::High, IblQuality::Ultra})
    if (lower == ibl::quality_lower_name(q)) return QualityChoice{q, false};
  if (allow_auto && lower == "auto") return QualityChoice{IblQuality::Medium, true};
  return std::nullopt;
}

Result<IBL, std::string> ibl_from_hdr(const std::string& path, float intensity, float rotate_deg, QualityChoice q) {
  auto image = formats::load_hdr(path);
  if (!image) return "Failed to load HDR file '" + path + "': " + image.error().display();
  // Counts four bytes per element of the image data, for the log line only.
  const float size_mb = static_cast<float>(image->data.size()) * 4.0f / 1048576.0f;
  log::info(kTarget, "Loaded HDR environment map: ", path, " (", image->width, "x", image->height, ", ",
            fmt::fixed(size_mb, 2), " MB)");
  IBL ibl;
  ibl.path = path;
  ibl.hdr_image = std::make_shared<const formats::HdrImage>(std::move(*image));
  ibl.intensity = intensity;
  ibl.rotation_deg = rotate_deg;
  ibl.quality = q.quality;
  ibl.auto_quality = q.automatic;
  // The tier's specular edge becomes the starting base edge that plan_ibl_build later fits.
  ibl.base_resolution = ibl::quality_sizes(q.quality).specular;
  return ibl;
}

std::string ibl_repr(const IBL& ibl) {
  return "IBL(path='" + ibl.path + "', intensity=" + fmt::fixed(ibl.intensity, 1) +
         ", rotation_deg=" + fmt::fixed(ibl.rotation_deg, 1) + ", quality='" +
         std::string(ibl::quality_lower_name(ibl.quality)) + "')";
}

// With the automatic flag off, the configured tier is returned unchanged and nothing is logged.
IblQuality select_tier(bool automatic, IblQuality configured, WGPUAdapterType type, const std::string& name) {
  if (!automatic) return configured;
  bool integrated = false;
  switch (type) {
    case WGPUAdapterType_DiscreteGPU: integrated = false; break;
    case WGPUAdapterType_IntegratedGPU:
    case WGPUAdapterType_CPU: integrated = true; break;
    // Any adapter type other than discrete, integrated or CPU falls back to matching the adapter
    // name.
    default: integrated = integrated_name(name); break;
  }
  if (integrated) {
    log::info(kBudgetTarget, "Detected integrated GPU (", name, "), selecting Low IBL quality tier");
    return IblQuality::Low;
  }
  log::info(kBudgetTarget, "Detected discrete GPU (", name, "), selecting High IBL quality tier");
  return IblQuality::High;
}

uint64_t tier_estimate(IblQuality q) {
  const ibl::QualitySizes s = ibl::quality_sizes(q);
  // Counts the specular levels, the irradiance edge squared times 48 and the BRDF table squared
  // times 8. It leaves out the base edge, which BuildPlan::bytes includes.
  return specular_bytes(s.specular, s.mips) + square(s.irradiance) * 48 + square(ibl::kBrdfSize) * 8;
}

uint64_t BuildPlan::bytes() const {
  // 128-bit: a base edge near 2^32 would wrap the 64-bit sum.
  const unsigned __int128 sum = (static_cast<unsigned __int128>(square(base)) + square(irradiance)) * 48 +
                                specular_bytes(specular, mips) + square(brdf) * 8;
  // Saturates instead of truncating, so an oversized plan still compares above the cap.
  return sum > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(sum);
}

BuildPlan plan_ibl_build(uint32_t base_resolution, IblQuality tier) {
  const ibl::QualitySizes s = ibl::quality_sizes(tier);
  // Raises the base edge to at least 32. The other sizes come from the tier.
  BuildPlan p{std::max(base_resolution, 32u), s.irradiance, s.specular, s.mips, ibl::kBrdfSize};
  if (p.bytes() <= kBuildCap) return p;
  log::warn(kTarget, "IBL estimate ", mib(p.bytes()), " MiB exceeds default cap ", mib(kBuildCap),
            " MiB; enforcing degrade order");
  // Each pass shrinks one size only. A base of 2048 costs 2048²·48 = 201326592 bytes, above the
  // 67108864 cap, and one halving to 1024 brings that term to 50331648. The floors are 32 for base
  // and irradiance, 64 for the BRDF table and 1 mip. The specular edge never shrinks.
  while (p.bytes() > kBuildCap) {
    if (p.base > 32) p.base = std::max(p.base / 2, 32u);
    else if (p.irradiance > 32) p.irradiance = std::max(p.irradiance / 2, 32u);
    else if (p.brdf > 64) p.brdf = std::max(p.brdf / 2, 64u);
    else if (p.mips > 1) --p.mips;
    else {
      // Every size is at its floor here. The plan is returned even though it exceeds the cap.
      log::warn(kTarget, "Reached minimal IBL settings but still above cap: ", mib(p.bytes()), " MiB");
      break;
    }
  }
  return p;
}

Result<std::shared_ptr<IblSharedResources>, std::string> ensure_gpu_state(const IBL& ibl, gpu::PipelineCache& cache,
                                                                          WGPUQueue queue) {
  WGPUDevice device = cache.device().get();
  std::lock_guard lock(ibl.gpu_state->mutex);
  // Checked under the lock. A missing image returns before any adapter query or GPU work.
  if (!ibl.hdr_image) return std::string("HDR image data missing for IBL resource upload");

  const GpuContext& ctx = gpu_context();
  const gpu::AdapterFacts facts = gpu::adapter_facts(ctx.adapter.get());
  const IblQuality selected = select_tier(ibl.auto_quality, ibl.quality, facts.type, facts.name);
  IblQuality tier = selected;
  // Steps to the enum value one below, so the tiers are taken as consecutive integers. The loop
  // stops at Low even if Low's estimate is still above the threshold.
  while (tier != IblQuality::Low && tier_estimate(tier) > kTierThreshold) {
    const auto lower = static_cast<IblQuality>(static_cast<int>(tier) - 1);
    log::warn(kTarget, "IBL quality ", ibl::quality_name(tier), " estimates ", mib(tier_estimate(tier)),
              " MiB; downgrading to ", ibl::quality_name(lower));
    tier = lower;
  }
  const ibl::QualitySizes sizes = ibl::quality_sizes(tier);
  // Logged for the adjusted tier from the same per-map formulas as tier_estimate, without the base
  // edge.
  MemoryBudget budget;
  budget.ibl_irradiance = square(sizes.irradiance) * 48;
  budget.ibl_specular = specular_bytes(sizes.specular, sizes.mips);
  budget.ibl_brdf_lut = square(ibl::kBrdfSize) * 8;
  log_memory_usage(budget, "IBL::" + std::string(ibl::quality_name(tier)));
  if (tier != selected)
    log::warn(kTarget, "Adjusted IBL quality from ", ibl::quality_name(selected), " to ", ibl::quality_name(tier),
              " based on adapter '", facts.name, "' budget");

  std::optional<IblGpuState>& slot = ibl.gpu_state->state;
  // Reuse depends only on the device handle and the tier. Changed fields such as base_resolution
  // or cache_dir take effect only after forget_gpu_state.
  if (slot && slot->device.get() == device && slot->tier == tier) return slot->shared;

  // Each return below leaves the slot untouched, so a failed build keeps whatever state was there
  // before.
  const BuildPlan plan = plan_ibl_build(ibl.base_resolution, tier);
  auto created = ibl::create_ibl_renderer(cache, tier);
  if (!created) return "Failed to build IBL resources: " + created.error();
  ibl::IblRenderer& r = *created;
  // The plan's sizes override the tier's defaults before anything is built. The floors of 1, 32
  // and 16 apply even if the plan went lower.
  ibl::set_ibl_base_resolution(r, plan.base);
  r.uniforms.max_mip_levels = std::max(plan.mips, 1u);
  r.irradiance_size_override = std::max(plan.irradiance, 32u);
  r.brdf_size_override = std::max(plan.brdf, 16u);
  r.uniforms.brdf_size = std::max(plan.brdf, 16u);
  // The cache is configured before the upload and the builds, which follow it.
  if (ibl.cache_dir) {
    if (auto st = ibl::configure_ibl_cache(r, *ibl.cache_dir, ibl.path); !st)
      return "Failed to configure IBL cache: " + st.error();
  }
  const formats::HdrImage& img = *ibl.hdr_image;
  if (auto st = ibl::upload_environment(r, device, queue, img.data, img.width, img.height); !st)
    return "Failed to upload environment map: " + st.error();
  if (auto st = ibl::ensure_ibl_resources(r, device, queue); !st) return "Failed to build IBL resources: " + st.error();
  if (!r.irradiance_cube) return std::string("Irradiance texture missing");
  if (!r.specular_cube) return std::string("Specular texture missing");
  if (!r.brdf_lut) return std::string("BRDF LUT texture missing");
  // The mip count handed to renderers is the renderer's own specular level count, not plan.mips.
  auto shared = make_shared_resources(r, r.specular_mips());
  if (!shared) return "Failed to build IBL resources: " + shared.error().message;

  // The old state, with its renderer and device, is destroyed before the new one is emplaced.
  slot.reset();
  slot.emplace(IblGpuState{std::move(r), cache.device().clone(), *shared, tier});
  log::info(kTarget, "IBL final sizes: base=", plan.base, " irr=", plan.irradiance, " spec=", plan.specular,
            " (mips=", plan.mips, ") brdf=", plan.brdf, " -> ", mib(plan.bytes()), " MiB");
  return slot->shared;
}

}  // namespace mervane::lighting
