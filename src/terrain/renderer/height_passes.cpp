/*
 * Runs two height-field compute passes, horizon AO and sun visibility, that read the height
 * texture and write an R32Float result sized as a fraction of the render size. Each public entry
 * returns false at once when its section is disabled. Otherwise it computes the pass size and lets
 * ensure_target recreate that pass's kept texture under its mutex when the size differs. It then
 * packs the section's numbers and the shared geometry into vec4 uniforms. Finally dispatch uploads
 * them, binds the target's storage view and records one compute pass on the caller's encoder.
 */
#include "terrain/renderer/height_passes.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/bind_entries.hpp"
#include "gpu/names.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "terrain/renderer/frame_uniforms.hpp"
#include "terrain/renderer/renderer.hpp"
#include "util/format.hpp"
#include "util/log.hpp"

namespace mervane::terrain {
namespace {

constexpr const char* kModule = "mervane::terrain::renderer::resources";

// Three strings per pass that keep its log lines and object labels apart; the two passes differ
// only in these and their uniforms.
struct PassNames {
  const char* target;   // log target
  const char* what;     // in the re-creation log line
  const char* prefix;   // of object labels
};
constexpr PassNames kAoNames{"terrain.height_ao", "height AO", "height_ao"};
constexpr PassNames kSunNames{"terrain.sun_vis", "sun visibility", "sun_vis"};

// One side of a pass size is floor(side * scale), at least 1 and at most the largest uint32_t. For
// example, 1920 at 0.5 gives 960, and 1 at 0.1 gives floor(0.1) = 0, which becomes 1.
uint32_t scaled(float scale, uint32_t side) {
  const double v = std::floor(double(side) * scale);
  // Written as a negated comparison so that NaN also lands here and gives 1.
  if (!(v > 0.0)) return 1;
  return v >= 4294967295.0 ? 4294967295u : std::max<uint32_t>(static_cast<uint32_t>(v), 1);
}

// Recreates the target when the size changed.
Result<void, std::string> ensure_target(TerrainRenderer& r, HeightPassTarget& t, const PassNames& names,
                                        float scale, const HeightPassSizes& sizes, std::array<uint32_t, 2> size) {
  std::lock_guard lock(t.mutex);
  // The texture check keeps a target that was never built from counting as ready.
  if (t.width == size[0] && t.height == size[1] && t.texture) return {};
  log::info(names.target, "Recreating ", names.what, " texture: ", t.width, "x", t.height, " -> ", size[0], "x",
            size[1], " (scale=", fmt::fixed(scale, 2), " of ", sizes.render[0], "x", sizes.render[1], ")");
  const std::string label = std::string("terrain.") + names.prefix;
  auto tex = gpu::create_texture(r.device.get(),
                                 {.label = label + ".texture", .width = size[0], .height = size[1],
                                  .format = WGPUTextureFormat_R32Float,
                                  .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding});
  if (!tex) return tex.error().message;
  auto storage = gpu::create_view(tex->get(), label + ".storage_view");
  if (!storage) return storage.error().message;
  auto sample = gpu::create_view(tex->get(), label + ".sample_view");
  if (!sample) return sample.error().message;
  // The handles and the size are stored only after all three creations succeed. A failure leaves
  // the previous texture and size in place, and the next call tries again.
  t.texture = std::move(tex).value();
  t.storage_view = std::move(storage).value();
  t.sample_view = std::move(sample).value();
  t.width = size[0];
  t.height = size[1];
  return {};
}

// Shared by both passes: Uniforms is the pass's vec4 block, copied byte for byte into that pass's
// single uniform buffer.
template <class Uniforms>
Result<bool, std::string> dispatch(TerrainRenderer& r, WGPUCommandEncoder encoder, WGPUTextureView height_view,
                                   const HeightPassPipeline& pass, HeightPassTarget& target, const PassNames& names,
                                   const Uniforms& u, std::array<uint32_t, 2> size) {
  // The queue write is ordered before the later submission of the encoder. Two calls for the same
  // pass before that submission leave only the second block in the buffer.
  gpu::write_buffer(r.queue.get(), pass.uniforms.get(), 0, &u, sizeof(u));
  gpu::BindGroup group;
  {
    // Holds the same mutex that ensure_target holds while replacing the views, so the storage view
    // read here is not swapped mid-build.
    std::lock_guard lock(target.mutex);
    if (!target.storage_view) return std::string(names.prefix) + "_storage_view not initialized";
    const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, pass.uniforms.get()),
                                          gpu::view_binding(1, height_view),
                                          gpu::sampler_binding(2, r.ao_debug_sampler.get()),
                                          gpu::view_binding(3, target.storage_view.get())};
    auto g = gpu::create_bind_group(r.device.get(), std::string(names.prefix) + ".bind_group", pass.layout.get(),
                                    entries);
    if (!g) return g.error().message;
    group = std::move(g).value();
  }
  const std::string label = std::string(names.prefix) + ".compute_pass";
  WGPUComputePassDescriptor desc{};
  desc.label = gpu::sv(label);
  gpu::ComputePassEncoder cpass(wgpuCommandEncoderBeginComputePass(encoder, &desc));
  wgpuComputePassEncoderSetPipeline(cpass.get(), pass.pipeline.get());
  wgpuComputePassEncoderSetBindGroup(cpass.get(), 0, group.get(), 0, nullptr);
  // Workgroups are rounded up over 8 x 8 tiles, so a 960 x 540 pass dispatches 120 x 68.
  wgpuComputePassEncoderDispatchWorkgroups(cpass.get(), (size[0] + 7) / 8, (size[1] + 7) / 8, 1);
  wgpuComputePassEncoderEnd(cpass.get());
  return true;
}

// (span / W, span / H, z_scale, height minimum) and (width, height, W, H).
// The span is terrain_span in both camera modes, so max_distance is in the
// same world units as the terrain's extent (at least 0.001, as in mesh mode).
void geometry(const TerrainRenderParams& p, const HeightPassSizes& sizes, std::array<uint32_t, 2> size,
              std::array<float, 4>& params1, std::array<float, 4>& params2) {
  // params1 starts with the world spacing between height-map samples; a span of 2 over 512 columns
  // gives 0.00390625 per column.
  const float span = std::max(p.terrain_span, 0.001f);
  params1 = {span / float(sizes.map[0]), span / float(sizes.map[1]), p.z_scale, p.clamp.height_range[0]};
  params2 = {float(size[0]), float(size[1]), float(sizes.map[0]), float(sizes.map[1])};
}

struct HeightAoUniforms {
  std::array<float, 4> params0, params1, params2;
};
// These sizes pin each block to its vec4s with no padding, so dispatch copies exactly three or
// four 16-byte rows.
static_assert(sizeof(HeightAoUniforms) == 48);

struct SunVisUniforms {
  std::array<float, 4> params0, params1, params2, params3;
};
static_assert(sizeof(SunVisUniforms) == 64);

}  // namespace

std::array<uint32_t, 2> height_pass_size(float resolution_scale, uint32_t width, uint32_t height) {
  // NaN becomes the lowest scale, 0.1, so a bad scale still yields a small valid texture.
  const float s = std::clamp(std::isnan(resolution_scale) ? 0.1f : resolution_scale, 0.1f, 1.0f);
  return {scaled(s, width), scaled(s, height)};
}

Result<bool, std::string> compute_height_ao(TerrainRenderer& r, WGPUCommandEncoder encoder,
                                            WGPUTextureView height_view, const HeightPassSizes& sizes,
                                            const TerrainRenderParams& params) {
  const HeightAoSection& s = params.height_ao;
  if (!s.enabled) return false;
  const auto size = height_pass_size(s.resolution_scale, sizes.render[0], sizes.render[1]);
  // The clamped scale passed here only appears in the re-creation log line; the size itself comes
  // from height_pass_size.
  if (auto ok = ensure_target(r, r.height_ao, kAoNames, std::clamp(s.resolution_scale, 0.1f, 1.0f), sizes, size);
      !ok)
    return ok.error();
  HeightAoUniforms u;
  // A direction count of 0 counts as 1.
  u.params0 = {float(std::clamp<uint32_t>(s.directions, 1, kMaxHeightPassRays)),
               float(std::min(s.steps, kMaxHeightPassSteps)),
               s.max_distance, finite_or_zero(s.strength)};
  geometry(params, sizes, size, u.params1, u.params2);
  return dispatch(r, encoder, height_view, r.height_ao_pass, r.height_ao, kAoNames, u, size);
}

Result<bool, std::string> compute_sun_visibility(TerrainRenderer& r, WGPUCommandEncoder encoder,
                                                 WGPUTextureView height_view, const HeightPassSizes& sizes,
                                                 const TerrainRenderParams& params) {
  const SunVisibilitySection& s = params.sun_visibility;
  if (!s.enabled) return false;
  const auto size = height_pass_size(s.resolution_scale, sizes.render[0], sizes.render[1]);
  if (auto ok = ensure_target(r, r.sun_vis, kSunNames, std::clamp(s.resolution_scale, 0.1f, 1.0f), sizes, size);
      !ok)
    return ok.error();
  SunVisUniforms u;
  // A sample count of 0 counts as 1.
  u.params0 = {float(std::clamp<uint32_t>(s.samples, 1, kMaxHeightPassRays)),
               float(std::min(s.steps, kMaxHeightPassSteps)),
               s.max_distance, s.softness};
  geometry(params, sizes, size, u.params1, u.params2);
  // Towards the sun with the vertical second, as the shader marches: the
  // light direction is z up, so (x, z, y).
  const auto& v = params.light.direction;
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Example: direction (0, 0, 2) has length 2 and gives (0, 1, 0). A zero vector falls back to
  // straight up in the same order.
  u.params3 = len > 0.0f ? std::array<float, 4>{v[0] / len, v[2] / len, v[1] / len, s.bias}
                         : std::array<float, 4>{0.0f, 1.0f, 0.0f, s.bias};
  return dispatch(r, encoder, height_view, r.sun_vis_pass, r.sun_vis, kSunNames, u, size);
}

}  // namespace mervane::terrain
