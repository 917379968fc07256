/*
 * Builds and drives the TAA resolve compute pass. create_taa_renderer makes the settings uniform,
 * two RGBA16Float history textures, a sampler, the bind group layout and the pipeline.
 * update_taa_frame uploads each frame's jitter. execute_taa binds the colour, velocity and depth
 * views, with one history slot as input and the other as storage output, then swaps the slots, so
 * taa_output_view returns the slot just written. Nothing is uploaded or recorded until enabled is
 * set.
 */
#include "screen_space/taa/taa_renderer.hpp"

#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "screen_space/common.hpp"
#include "shaders/registry.hpp"

namespace mervane::taa {

using screen_space::groups_of_8;

Result<std::unique_ptr<TaaRenderer>> create_taa_renderer(gpu::PipelineCache& cache, uint32_t width,
                                                         uint32_t height) {
  WGPUDevice device = cache.device().get();
  // The size is checked before any GPU object exists, so a bad size returns the screen-space error
  // and there is nothing to release.
  if (VoidResult ok = screen_space::check_screen_size(device, width, height); !ok) return std::move(ok).error();
  // Device failures become device errors. The compute pipeline step is the exception: its error is
  // returned as it is.
  const auto fail = [](const gpu::Error& e) { return RenderError::device(e.message); };
  auto taa = std::make_unique<TaaRenderer>();
  taa->width = width;
  taa->height = height;
  taa->settings.resolution = {static_cast<float>(width), static_cast<float>(height)};

  // The buffer starts with the default settings (history weight 0.9, clamp gamma 1.25), so it
  // holds valid data before the first update.
  auto settings = gpu::create_buffer_with_data(device, "taa.settings", &taa->settings, sizeof(TaaSettings),
                                               WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!settings) return fail(settings.error());
  taa->settings_buffer = std::move(settings).value();
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const std::string label = "taa.history." + std::to_string(slot);
    auto texture = gpu::create_texture(
        device, {.label = label, .width = width, .height = height, .format = WGPUTextureFormat_RGBA16Float,
                 .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding});
    if (!texture) return fail(texture.error());
    auto view = gpu::create_view(texture->get(), label);
    if (!view) return fail(view.error());
    taa->history[slot] = std::move(texture).value();
    taa->history_views[slot] = std::move(view).value();
  }
  auto sampler = cache.sampler({.label = "taa.sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear});
  if (!sampler) return fail(sampler.error());
  taa->sampler = std::move(sampler).value();
  auto module = cache.shader_module({"taa.shader", std::string(shaders::source("screen_space/taa/taa.resolve.wgsl"))});
  if (!module) return fail(module.error());
  using screen_space::texture_entry;
  // The binding order must match the entries built in execute_taa: 0 colour, 1 history read, 2
  // velocity, 3 depth, 4 sampler, 5 settings, 6 history write.
  auto layout = cache.bind_group_layout(
      {"taa.bgl",
       {texture_entry(0, WGPUTextureSampleType_Float), texture_entry(1, WGPUTextureSampleType_Float),
        texture_entry(2, WGPUTextureSampleType_Float), texture_entry(3),
        screen_space::sampler_entry(4, WGPUSamplerBindingType_Filtering),
        screen_space::uniform_entry(5, sizeof(TaaSettings)),
        screen_space::storage_entry(6, WGPUTextureFormat_RGBA16Float)}});
  if (!layout) return fail(layout.error());
  auto pipeline = screen_space::compute_pipeline(cache, module->get(), layout->get(), "taa.pipeline_layout",
                                                 "taa.pipeline", "taa_resolve");
  if (!pipeline) return std::move(pipeline).error();
  taa->layout = std::move(layout).value();
  taa->pipeline = std::move(pipeline).value();
  return taa;
}

void set_history_weight(TaaRenderer& taa, float w) {
  // Only the CPU copy changes here. The buffer picks up the new weight when update_taa_frame or
  // execute_taa next writes it.
  taa.settings.history_weight = w > 0.99f ? 0.99f : (w > 0.0f ? w : 0.0f);
}

void update_taa_frame(TaaRenderer& taa, WGPUQueue queue, std::array<float, 2> jitter_offset, uint32_t frame_index) {
  // While disabled the settings are left alone, so the stored jitter stays the one from the last
  // enabled frame.
  if (!taa.enabled) return;
  taa.settings.jitter_offset = jitter_offset;
  taa.settings.frame_index = frame_index;
  gpu::write_buffer(queue, taa.settings_buffer.get(), 0, &taa.settings, sizeof(TaaSettings));
}

Result<bool> execute_taa(TaaRenderer& taa, WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder,
                         WGPUTextureView color, WGPUTextureView velocity, WGPUTextureView depth) {
  if (!taa.enabled) return false;
  // Ping-pong example: with current_history 0, slot 0 is read and slot 1 written. After the flip,
  // the output view and the next frame's history both point at slot 1.
  const uint32_t read = taa.current_history, write = 1 - taa.current_history;
  const WGPUBindGroupEntry entries[] = {
      gpu::view_binding(0, color),         gpu::view_binding(1, taa.history_views[read].get()),
      gpu::view_binding(2, velocity),      gpu::view_binding(3, depth),
      gpu::sampler_binding(4, taa.sampler.get()), gpu::buffer_binding(5, taa.settings_buffer.get()),
      gpu::view_binding(6, taa.history_views[write].get())};
  // A bind group is created on every call because the colour, velocity and depth views are
  // arguments and the read/write slot pair alternates.
  auto group = gpu::create_bind_group(device, "taa.bind_group", taa.layout.get(), entries);
  if (!group) return RenderError::render(group.error().message);
  // A first frame starts the history from the current image alone.
  TaaSettings settings = taa.settings;
  // Only a local copy is zeroed, so the stored history_weight still applies to later frames.
  if (taa.first_frame) settings.history_weight = 0.0f;
  // This write comes after any upload from update_taa_frame, so the pass sees this copy, including
  // the first-frame override.
  gpu::write_buffer(queue, taa.settings_buffer.get(), 0, &settings, sizeof(TaaSettings));
  gpu::record_compute_pass(encoder, "taa.resolve", taa.pipeline.get(), group->get(),
                          groups_of_8(taa.width), groups_of_8(taa.height));
  // The flip and the clearing of first_frame happen only after recording. A bind group failure
  // returns earlier and leaves both unchanged.
  taa.current_history = write;
  taa.first_frame = false;
  return true;
}

WGPUTextureView taa_output_view(const TaaRenderer& taa) { return taa.history_views[taa.current_history].get(); }

}  // namespace mervane::taa
