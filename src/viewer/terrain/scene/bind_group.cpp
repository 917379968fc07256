/*
 * Builds the lit terrain's per-frame bind group and the pieces it needs: the shadow technique
 * lookup, the shadow uniform block composed from the CSM renderer's copy, and 1 x 1 textures for
 * inputs that do not exist yet. prepare_into is the one path behind both public entry points. It
 * uploads the frame's uniforms into the slot's buffer, makes sure the fallback and overlay
 * composite exist, views the CSM shadow and moment maps, writes the scene's single CSM uniform
 * buffer and replaces the slot's group. Failures print a "[terrain_pbr]" line to stderr and keep
 * the previous group. The layout from init_pbr_pipeline and a loaded terrain must exist first.
 */
#include "viewer/terrain/scene/bind_group.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shadows/moment_pass.hpp"
#include "util/format.hpp"
#include "util/utf8.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/overlay/stack/composite.hpp"

namespace mervane::viewer::terrain_scene {

// The word is lowercased before the lookup, so "PCSS" becomes "pcss" and gives 2, the position of
// the word in kWords.
uint32_t shadow_technique_index(std::string_view word) {
  static constexpr std::string_view kWords[] = {"hard", "pcf", "pcss", "vsm", "evsm", "msm"};
  const std::string lower = text::lower_for_ascii_lookup(word);
  if (lower == "none") return kShadowTechniqueNone;
  for (uint32_t i = 0; i < std::size(kWords); ++i)
    if (lower == kWords[i]) return i;
  // Unknown words, the empty string among them, fall back to 1, the "pcf" index.
  return 1;
}

shadows::CsmUniforms compose_csm_uniforms(const shadows::CsmUniforms& renderer_copy,
                                          const ViewerTerrainPbrConfig& config) {
  shadows::CsmUniforms block = renderer_copy;
  block.technique = shadow_technique_index(config.shadow_technique);
  // hard (0) samples one texel and pcss (2) uses 5; every other index, kShadowTechniqueNone
  // included, gets 3. For example "vsm" gives technique 3 and kernel 3.
  block.pcf_kernel_size = block.technique == 0 ? 1 : block.technique == 2 ? 5 : 3;
  block.debug_mode = config.debug_mode;
  // The moments were written with the clamped exponent; the receiver must match.
  block.evsm_positive_exp = shadows::clamp_evsm_positive_exponent(block.evsm_positive_exp);
  // The same four values are set for every technique; nothing in the config reaches them.
  block.technique_params = {0.0f, 0.0f, 0.0005f, 1.0f};
  return block;
}

// Prints one header line, then one line per cascade. The loop stops at 4, so a cascade_count of 6
// prints only cascade[0] to cascade[3].
std::string csm_uniforms_report(const shadows::CsmUniforms& block) {
  std::string text = "[csm_uniforms] cascade_count=" + std::to_string(block.cascade_count) +
                     ", technique=" + std::to_string(block.technique) +
                     ", shadow_map_size=" + fmt::plain_f32(block.shadow_map_size) + "\n";
  for (uint32_t i = 0; i < std::min(block.cascade_count, 4u); ++i)
    text += "[csm_uniforms] cascade[" + std::to_string(i) + "] far_distance=" +
            fmt::fixed(block.cascades[i].far_distance, 1) + "\n";
  return text;
}

namespace {

// A 1 x 1 texture of a 4-byte format holding `texel`, with its default view.
Result<std::pair<gpu::Texture, gpu::TextureView>, std::string> one_texel_texture(const ViewerTerrainScene& scene,
                                                                               const char* label,
                                                                               WGPUTextureFormat format,
                                                                               const void* texel) {
  // No size is given, so the texture takes the key's default extent. The write covers a single
  // 4-byte texel, so `texel` must point to at least 4 bytes: one f32 or four u8.
  auto texture = gpu::create_texture(scene.device.get(),
                                     {.label = label, .format = format,
                                      .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  if (!texture) return texture.error().message;
  if (auto st = gpu::write_texture_2d(scene.device.get(), scene.queue.get(), texture->get(), texel, 4, 4, 1, 1); !st)
    return st.error().message;
  auto view = gpu::create_view(texture->get(), label);
  if (!view) return view.error().message;
  return std::pair{std::move(*texture), std::move(*view)};
}

}  // namespace

// Returns at once when the texture exists. On a failure both fields stay empty, so the next call
// tries again.
Result<void, std::string> ensure_fallback_texture(ViewerTerrainScene& scene) {
  if (scene.fallback_texture) return {};
  const float one = 1.0f;
  auto made = one_texel_texture(scene, "terrain_viewer.fallback_texture", WGPUTextureFormat_R32Float, &one);
  if (!made) return made.error();
  scene.fallback_texture = std::move(made->first);
  scene.fallback_view = std::move(made->second);
  return {};
}

namespace {

// Installs the transparent 1 x 1 "overlay_fallback" as the composite.
Result<void, std::string> ensure_overlay_composite(ViewerTerrainScene& scene) {
  // The stack is created here even when no overlay was ever loaded, so bindings 5 and 6 always
  // have a view and a sampler to bind.
  if (!scene.overlay_stack) {
    auto stack = create_overlay_stack(scene.device, scene.queue, *scene.cache);
    if (!stack) return stack.error();
    scene.overlay_stack = std::move(*stack);
  }
  OverlayStack& stack = *scene.overlay_stack;
  // A dirty stack is rebuilt at the terrain's size. This needs `scene.terrain`, which prepare_into
  // has already checked.
  if (stack.dirty) {
    if (auto built = build_overlay_composite(stack, scene.terrain->width, scene.terrain->height); !built)
      return built.error();
  }
  // A composite from this rebuild or an earlier one is kept. Only when none exists is the
  // transparent texel installed, with its size recorded as 1 x 1.
  if (stack.composite) return {};
  const uint8_t clear[4] = {0, 0, 0, 0};
  auto made = one_texel_texture(scene, "overlay_fallback", WGPUTextureFormat_RGBA8UnormSrgb, clear);
  if (!made) return made.error();
  stack.composite = std::move(made->first);
  stack.composite_view = std::move(made->second);
  stack.composite_width = 1;
  stack.composite_height = 1;
  return {};
}

void report_error(const std::string& what) { print_line(stderr, "[terrain_pbr] " + what); }

// The uniform buffer and bind group one frame kind writes.
struct PbrSlots {
  gpu::Buffer& buffer;
  const char* buffer_label;
  gpu::BindGroup& group;
  const char* group_label;
};

void prepare_into(ViewerTerrainScene& scene, const TerrainPbrUniforms& uniforms, PbrSlots slots) {
  if (auto ok = ensure_fallback_texture(scene); !ok) return report_error(ok.error());
  // With no layout or no terrain it returns silently: there is nothing to bind and no error line.
  if (!scene.pbr_bind_group_layout || !scene.terrain) return;
  WGPUDevice device = scene.device.get();
  // Each slot's buffer is created once, at sizeof(TerrainPbrUniforms), 224 bytes, and then reused
  // every frame.
  if (!slots.buffer) {
    auto buffer = gpu::create_buffer(device, slots.buffer_label, sizeof(TerrainPbrUniforms),
                                     WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    if (!buffer) return report_error(buffer.error().message);
    slots.buffer = std::move(*buffer);
  }
  // The uniforms are uploaded before any of the checks below. A call that later fails still
  // updates the buffer the previous group binds.
  gpu::write_buffer(scene.queue.get(), slots.buffer.get(), 0, &uniforms, sizeof uniforms);
  auto height_sampler = scene.cache->sampler({.label = "terrain_viewer_pbr.sampler"});
  if (!height_sampler) return report_error(height_sampler.error().message);
  if (auto ok = ensure_overlay_composite(scene); !ok) return report_error(ok.error());

  // Without the renderer the error line is printed on every call, and the previous group stays in
  // the slot.
  if (!scene.csm_renderer) {
    print_line(stderr, "[ERROR] CSM renderer not initialized - cannot create PBR bind group");
    return;
  }
  const shadows::CsmRenderer& csm = *scene.csm_renderer;
  // The max keeps a cascade_count of 0 from asking for a view with zero layers; it gives a
  // one-layer view instead.
  const uint32_t layers = std::max(csm.config.cascade_count, 1u);
  auto shadow_view = gpu::create_view(csm.shadow_maps.get(), "csm_full_shadow_view",
                                      {.dimension = WGPUTextureViewDimension_2DArray, .mip_count = 1,
                                       .layer_count = layers});
  if (!shadow_view) return report_error(shadow_view.error().message);
  WGPUTexture moments = csm.moment_maps.get();
  const char* moment_label = "csm_moment_texture_view";
  // The warning prints on every call while moment maps are missing. The 4-layer fallback itself is
  // created only once.
  if (!moments) {
    print_line(stderr, "[WARN] CSM moment maps not created - using fallback");
    if (!scene.moment_fallback) {
      auto fallback = gpu::create_texture(device, {.label = "csm_moment_fallback", .depth_or_layers = 4,
                                                   .format = WGPUTextureFormat_RGBA16Float,
                                                   .usage = WGPUTextureUsage_TextureBinding});
      if (!fallback) return report_error(fallback.error().message);
      scene.moment_fallback = std::move(*fallback);
    }
    moments = scene.moment_fallback.get();
    moment_label = "csm_moment_fallback";
  }
  auto moment_view = gpu::create_view(moments, moment_label,
                                      {.dimension = WGPUTextureViewDimension_2DArray, .mip_count = 1,
                                       .layer_count = csm.moment_maps ? layers : 4});
  if (!moment_view) return report_error(moment_view.error().message);
  auto moment_sampler = scene.cache->sampler({.label = "csm.moment.sampler",
                                              .mag_filter = WGPUFilterMode_Linear,
                                              .min_filter = WGPUFilterMode_Linear});
  if (!moment_sampler) return report_error(moment_sampler.error().message);
  // With no uniform buffer it returns silently after creating the views, and the slot keeps its
  // previous group.
  if (!scene.csm_uniforms_buffer) return;

  const shadows::CsmUniforms block = compose_csm_uniforms(csm.uniforms, scene.pbr_config);
  // The static flag prints the report once per process, for all scenes and for both frame kinds
  // together.
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) std::fputs(csm_uniforms_report(block).c_str(), stdout), std::fflush(stdout);
  // Both frame kinds write this one buffer, so the last write before submission is the block both
  // groups read.
  gpu::write_buffer(scene.queue.get(), scene.csm_uniforms_buffer.get(), 0, &block, sizeof block);

  // The binding numbers must match the layout built in init_pbr_pipeline. Bindings 3 and 4 both
  // take the R32Float fallback holding 1.0.
  const WGPUBindGroupEntry entries[] = {
      gpu::buffer_binding(0, slots.buffer.get()),
      gpu::view_binding(1, scene.terrain->heightmap_view.get()),
      gpu::sampler_binding(2, height_sampler->get()),
      gpu::view_binding(3, scene.fallback_view.get()),
      gpu::view_binding(4, scene.fallback_view.get()),
      gpu::view_binding(5, scene.overlay_stack->composite_view.get()),
      gpu::sampler_binding(6, scene.overlay_stack->sampler.get()),
      gpu::view_binding(7, shadow_view->get()),
      gpu::sampler_binding(8, csm.shadow_sampler.get()),
      gpu::view_binding(9, moment_view->get()),
      gpu::sampler_binding(10, moment_sampler->get()),
      gpu::buffer_binding(11, scene.csm_uniforms_buffer.get())};
  auto group = gpu::create_bind_group(device, slots.group_label, scene.pbr_bind_group_layout.get(), entries);
  if (!group) return report_error(group.error().message);
  // The slot's group is replaced only here, after every step above has succeeded.
  slots.group = std::move(*group);
}

}  // namespace

void prepare_pbr_bind_group(ViewerTerrainScene& scene, const TerrainPbrUniforms& uniforms) {
  prepare_into(scene, uniforms,
               {scene.pbr_uniform_buffer, "terrain_viewer_pbr.uniform_buffer", scene.pbr_bind_group,
                "terrain_viewer_pbr.bind_group"});
}

void prepare_snapshot_pbr_bind_group(ViewerTerrainScene& scene, const TerrainPbrUniforms& uniforms) {
  prepare_into(scene, uniforms,
               {scene.snapshot_pbr_uniform_buffer, "terrain_viewer_pbr.snapshot_uniform_buffer",
                scene.snapshot_pbr_bind_group, "terrain_viewer_pbr.snapshot_bind_group"});
}

}  // namespace mervane::viewer::terrain_scene
