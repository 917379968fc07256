// Depth of field: renderer resources, the record and the per-frame passes.
#include "scene/dof.hpp"

#include <algorithm>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "scene/scene.hpp"
#include "scene/texture_target.hpp"
#include "shaders/registry.hpp"
#include "util/saturate.hpp"

namespace mervane::scene {

namespace {

constexpr WGPUShaderStage kCs = WGPUShaderStage_Compute;
constexpr WGPUTextureFormat kOutputFormat = WGPUTextureFormat_RGBA16Float;

// Makes the output and horizontal textures at the Scene's size, each usable both for sampling and
// as a storage output. It stops at the first failure and returns that error; by then the output
// pair may already have been replaced.
gpu::Status make_targets(const Scene& s, DofRenderer& r) {
  const auto usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding;
  // The horizontal pair is the separable method's intermediate. It is made even when Gather is in
  // use, so switching method needs no new targets.
  for (auto [texture, view, label] :
       {std::tuple{&r.output_texture, &r.output_view, "dof_output_texture"},
        std::tuple{&r.horizontal_texture, &r.horizontal_view, "dof_horizontal_texture"}}) {
    if (auto ok = make_texture_and_view(s.device.get(), {.label = label, .width = s.width, .height = s.height,
                                                         .format = kOutputFormat, .usage = usage},
                                        *texture, *view);
        !ok)
      return ok.error();
  }
  return {};
}

// Also stores reciprocals so the shader can multiply instead of divide; for example a width of 800
// stores 800 and 0.00125.
void set_screen_size(DofUniforms& u, uint32_t width, uint32_t height) {
  u.screen_size[0] = float(width);
  u.screen_size[1] = float(height);
  u.inv_screen_size[0] = 1.0f / float(width);
  u.inv_screen_size[1] = 1.0f / float(height);
}

}  // namespace

DofUniforms default_dof_uniforms(uint32_t level, uint32_t width, uint32_t height) {
  // Indexed by the clamped level, so any level above 3 acts as 3. For example, level 2 gives a
  // maximum blur radius of 16 and 24 samples, and level 9 gives 20 and 32.
  static constexpr float max_blur[] = {8.0f, 12.0f, 16.0f, 20.0f};
  level = std::min(level, 3u);
  DofUniforms u;
  u.max_blur_radius = max_blur[level];
  u.sample_count = 8 * (level + 1);
  u.quality_level = level;
  set_screen_size(u, width, height);
  return u;
}

std::optional<DofMethod> parse_dof_method(const std::string& name) {
  if (name == "gather") return DofMethod::Gather;
  if (name == "separable") return DofMethod::Separable;
  return std::nullopt;
}

// One workgroup per 8 pixels, rounded up: 1920 gives (1920 + 7) / 8 = 240, 1080 gives 135 and 1
// gives 1. The float is saturated to the u32 range before the addition.
uint32_t dof_groups(float v) { return (saturating_cast<uint32_t>(v) + 7) / 8; }

// Builds the objects in order: targets, uniform buffer, sampler, one shader module, two bind group
// layouts, two pipeline layouts and then four compute pipelines. Any failure returns its error and
// drops the partly filled renderer. method stays Gather.
gpu::Expected<std::shared_ptr<DofRenderer>> create_dof_renderer(const Scene& s, uint32_t level) {
  gpu::PipelineCache& cache = *s.cache;
  auto out = std::make_shared<DofRenderer>();
  DofRenderer& r = *out;
  r.quality = std::min(level, 3u);
  r.uniforms = default_dof_uniforms(level, s.width, s.height);
  if (auto ok = make_targets(s, r); !ok) return ok.error();
  auto ubo = gpu::create_buffer(s.device.get(), "dof_uniforms", sizeof(DofUniforms),
                                WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error();
  r.uniform_buffer = std::move(ubo).value();
  const WGPUFilterMode linear = WGPUFilterMode_Linear;
  auto sampler = cache.sampler({.label = "dof_sampler", .mag_filter = linear, .min_filter = linear,
                                .mipmap_filter = WGPUMipmapFilterMode_Linear});
  if (!sampler) return sampler.error();
  r.sampler = std::move(sampler).value();

  // One module holds all four entry points that the pipelines below select.
  auto module = cache.shader_module({"dof_compute_shader", std::string(shaders::source("scene/dof.compute.wgsl"))});
  if (!module) return module.error();
  // Binding 0 holds the uniforms, 1 the filterable colour input, 2 an unfilterable float texture
  // (the normal target in render_dof_pass), 3 the filtering sampler and 4 the write-only
  // rgba16float output.
  auto layout = cache.bind_group_layout(
      {"dof_bind_group_layout",
       {{.binding = 0, .visibility = kCs, .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 1, .visibility = kCs, .texture = WGPUTextureSampleType_Float},
        {.binding = 2, .visibility = kCs, .texture = WGPUTextureSampleType_UnfilterableFloat},
        {.binding = 3, .visibility = kCs, .sampler = WGPUSamplerBindingType_Filtering},
        {.binding = 4, .visibility = kCs, .storage_access = WGPUStorageTextureAccess_WriteOnly,
         .storage_format = kOutputFormat}}});
  if (!layout) return layout.error();
  r.layout = std::move(layout).value();
  // The resolve reads the DOF output and writes into a storage texture of kColorFormat, the scene
  // colour target in render_dof_pass.
  auto resolve_layout = cache.bind_group_layout(
      {"dof_resolve_bind_group_layout",
       {{.binding = 0, .visibility = kCs, .texture = WGPUTextureSampleType_UnfilterableFloat},
        {.binding = 1, .visibility = kCs, .storage_access = WGPUStorageTextureAccess_WriteOnly,
         .storage_format = kColorFormat}}});
  if (!resolve_layout) return resolve_layout.error();
  r.resolve_layout = std::move(resolve_layout).value();
  auto pipeline_layout = cache.pipeline_layout({"dof_pipeline_layout", {r.layout.get()}});
  if (!pipeline_layout) return pipeline_layout.error();
  auto resolve_pipeline_layout = cache.pipeline_layout({"dof_resolve_pipeline_layout", {r.resolve_layout.get()}});
  if (!resolve_pipeline_layout) return resolve_pipeline_layout.error();
  // The gather and both separable pipelines share the main layout, and only the resolve uses its
  // own layout.
  for (auto [slot, label, entry, pl] :
       {std::tuple{&r.gather_pipeline, "dof_gather_pipeline", "cs_dof", pipeline_layout->get()},
        std::tuple{&r.separable_h_pipeline, "dof_separable_h_pipeline", "cs_dof_separable_h", pipeline_layout->get()},
        std::tuple{&r.separable_v_pipeline, "dof_separable_v_pipeline", "cs_dof_separable_v", pipeline_layout->get()},
        std::tuple{&r.resolve_pipeline, "dof_resolve_pipeline", "cs_dof_resolve", resolve_pipeline_layout->get()}}) {
    auto p = cache.compute_pipeline({.label = label, .layout = pl, .module = module->get(), .entry = entry});
    if (!p) return p.error();
    *slot = std::move(p).value();
  }
  return out;
}

gpu::Status resize_dof_renderer(const Scene& s, DofRenderer& r) {
  // New targets go into a temporary first, so if creation fails r keeps its old textures and
  // screen size.
  DofRenderer next;
  if (auto ok = make_targets(s, next); !ok) return ok.error();
  set_screen_size(r.uniforms, s.width, s.height);
  r.output_texture = std::move(next.output_texture);
  r.output_view = std::move(next.output_view);
  r.horizontal_texture = std::move(next.horizontal_texture);
  r.horizontal_view = std::move(next.horizontal_view);
  // The old bind group referred to the replaced views, so it is dropped. render_dof_pass builds a
  // new one every frame anyway.
  r.bind_group = {};
  return {};
}

Result<void, std::string> render_dof_pass(Scene& s, WGPUCommandEncoder encoder) {
  // A disabled feature or an empty slot records nothing and still reports success.
  if (!s.flags.dof_enabled || !s.slots.dof) return {};
  if (!s.targets.depth_texture)
    return std::string("DOF requires depth buffer. Enable MSAA (samples > 1) for depth buffer.");
  DofRenderer& r = *s.slots.dof;
  const WGPUDevice d = s.device.get();
  const bool separable = r.method == DofMethod::Separable;
  // Builds the five-entry group. Only the colour input and the output view change between passes;
  // the uniforms, normal view and sampler stay the same.
  auto group = [&](const char* label, WGPUTextureView colour, WGPUTextureView output) {
    const WGPUBindGroupEntry e[] = {gpu::buffer_binding(0, r.uniform_buffer.get()), gpu::view_binding(1, colour),
                                    gpu::view_binding(2, s.targets.normal_view.get()),
                                    gpu::sampler_binding(3, r.sampler.get()), gpu::view_binding(4, output)};
    return gpu::create_bind_group(d, label, r.layout.get(), e);
  };
  // The first pass reads the scene colour. In separable mode it writes to the horizontal
  // intermediate, otherwise straight to the output.
  auto first = group("dof_bind_group", s.targets.color_view.get(),
                     separable ? r.horizontal_view.get() : r.output_view.get());
  if (!first) return first.error().message;
  r.bind_group = std::move(first).value();
  // Uniforms are uploaded every frame, so edits to r.uniforms, including the screen size from a
  // resize, reach the shader on the next recorded pass.
  gpu::write_buffer(s.queue.get(), r.uniform_buffer.get(), 0, &r.uniforms, sizeof r.uniforms);
  // Counts come from the uniforms' screen size; for example 800 × 600 gives 100 × 75 groups.
  const uint32_t gx = dof_groups(r.uniforms.screen_size[0]), gy = dof_groups(r.uniforms.screen_size[1]);
  if (!separable) {
    gpu::record_compute_pass(encoder, "dof_gather_pass", r.gather_pipeline.get(), r.bind_group.get(), gx, gy);
  } else {
    // The vertical pass reads the horizontal result and writes the final output. Its bind group is
    // a local value made only in this mode.
    auto second = group("dof_bind_group_vertical", r.horizontal_view.get(), r.output_view.get());
    if (!second) return second.error().message;
    gpu::record_compute_pass(encoder, "dof_separable_h_pass", r.separable_h_pipeline.get(), r.bind_group.get(), gx,
                             gy);
    gpu::record_compute_pass(encoder, "dof_separable_v_pass", r.separable_v_pipeline.get(), second->get(), gx,
                             gy);
  }
  // A storage view of the scene colour texture is made each frame so that the resolve can write
  // the blurred result back into it.
  auto storage = gpu::create_view(s.targets.color_texture.get(), "scene-color-storage");
  if (!storage) return storage.error().message;
  const WGPUBindGroupEntry e[] = {gpu::view_binding(0, r.output_view.get()), gpu::view_binding(1, storage->get())};
  auto resolve = gpu::create_bind_group(d, "dof_resolve_bind_group", r.resolve_layout.get(), e);
  if (!resolve) return resolve.error().message;
  // The same rounding as dof_groups, but taken from the Scene's integer size rather than from the
  // uniforms.
  gpu::record_compute_pass(encoder, "dof_resolve_pass", r.resolve_pipeline.get(), resolve->get(), (s.width + 7) / 8,
           (s.height + 7) / 8);
  return {};
}

}  // namespace mervane::scene
