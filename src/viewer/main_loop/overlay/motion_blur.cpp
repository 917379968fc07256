/*
 * Renders a motion-blurred terrain snapshot by drawing the scene N times with the camera moved
 * along the shutter interval and adding every sample into an Rgba16Float target.
 * render_motion_blur_snapshot submits the frame's encoder, clamps the sample count and calls
 * blurred_snapshot. blurred_snapshot builds the resolve and accumulation pipelines, clears the
 * target and runs accumulate_samples. It then resolves the sum, divided by N, into an output
 * texture, passing it through the lens pass when that applies. SampleState saves the camera and
 * lens settings for the duration of the samples. Each render and each addition is its own
 * submitted command buffer, and a new frame encoder is opened at the end.
 */
#include "viewer/main_loop/overlay/motion_blur.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/frame/offscreen.hpp"
#include "viewer/terrain/post/fullscreen.hpp"
#include "viewer/terrain/post/lens.hpp"
#include "viewer/terrain/post/motion_blur.hpp"
#include "viewer/terrain/post/screen_stages.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer {

namespace {

using terrain_scene::ViewerTerrainScene;

// The layout, pipeline and sampler the additive pass binds; accumulator builds them once per
// blurred_snapshot call, through the pipeline cache.
struct Accumulator {
  gpu::BindGroupLayout layout;  // "motion_blur.accumulate_layout"
  gpu::RenderPipeline pipeline;  // "motion_blur.accumulate_pipeline"
  gpu::Sampler sampler;          // "motion_blur.accumulate_sampler"
};

// The pipeline that adds one sample to the Rgba16Float sum (One + One).
Result<Accumulator, std::string> accumulator(gpu::PipelineCache& cache) {
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  // One + One on colour and alpha adds each pass's output to what the target already holds, so
  // with load=true the target keeps the running sum; for example, red samples of 0.4 and 0.9 leave
  // 1.3, which a float target can hold above 1.
  constexpr gpu::BlendComponent kAdd{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One};
  auto made = terrain_scene::fullscreen_pipeline(
      cache, {.bind_group_layout_label = "motion_blur.accumulate_layout",
              .entries = {{.binding = 0, .visibility = kFragment, .texture = WGPUTextureSampleType_Float},
                          {.binding = 1, .visibility = kFragment, .sampler = WGPUSamplerBindingType_Filtering}},
              .pipeline_layout_label = "motion_blur.accumulate_pipeline_layout",
              .shader_label = "motion_blur.accumulate_shader",
              .shader_file = "viewer/motion_blur_accumulate.screen.wgsl",
              .pipeline_label = "motion_blur.accumulate_pipeline",
              .format = WGPUTextureFormat_RGBA16Float,
              .blend = gpu::Blend{kAdd, kAdd}});
  if (!made) return made.error();
  auto sampler = cache.sampler(terrain_scene::clamp_sampler_key("motion_blur.accumulate_sampler", WGPUFilterMode_Linear));
  // The sampler's error carries a message field, whereas fullscreen_pipeline's error is already
  // the string returned.
  if (!sampler) return sampler.error().message;
  return Accumulator{std::move(made->layout), std::move(made->pipeline), std::move(*sampler)};
}

// Holds the terrain camera and the lens's distortion and aberration while
// the samples move them, and puts them back on every path.
class SampleState {
 public:
  // Saves phi, theta, radius and both lens values, then zeroes distortion and chromatic aberration
  // so the samples render without them; blurred_snapshot applies the lens once to the resolved
  // image instead.
  explicit SampleState(ViewerTerrainScene& scene)
      : scene_(scene),
        phi_(scene.params.phi),
        theta_(scene.params.theta),
        radius_(scene.params.radius),
        distortion_(scene.pbr_config.lens_effects.distortion),
        aberration_(scene.pbr_config.lens_effects.chromatic_aberration) {
    scene.pbr_config.lens_effects.distortion = 0.0f;
    scene.pbr_config.lens_effects.chromatic_aberration = 0.0f;
  }
  // A copy would restore the saved values a second time from its own destructor.
  SampleState(const SampleState&) = delete;
  SampleState& operator=(const SampleState&) = delete;
  // Runs on every exit from accumulate_samples, including its early error returns, so the scene
  // gets back its camera and lens settings.
  ~SampleState() {
    scene_.pbr_config.lens_effects.distortion = distortion_;
    scene_.pbr_config.lens_effects.chromatic_aberration = aberration_;
    scene_.params.phi = phi_;
    scene_.params.theta = theta_;
    scene_.params.radius = radius_;
  }

  // No clamp: the deltas may carry the camera past the command's ranges.
  void move_camera(float t) {
    const auto& mb = scene_.pbr_config.motion_blur;
    // Each coordinate is the saved start value plus delta times t, not the previous sample's
    // value, so the moves do not compound; theta 1.0 with delta 0.2 at t = 0.75 gives 1.15.
    scene_.params.theta = theta_ + mb.cam_theta_delta * t;
    scene_.params.radius = radius_ + mb.cam_radius_delta * t;
    scene_.params.phi = phi_ + mb.cam_phi_delta * t;
  }

 private:
  ViewerTerrainScene& scene_;
  float phi_, theta_, radius_, distortion_, aberration_;
};

// Turns the device error of gpu::submit into the plain string the helpers here return.
Result<void, std::string> submit(const ViewerTerrainScene& scene, gpu::CommandEncoder encoder) {
  auto st = gpu::submit(scene.device.get(), scene.queue.get(), std::move(encoder));
  if (!st) return st.error().message;
  return {};
}

// The sum is built with load=true, so the target must start at zero colour; this submits a pass
// with clear value (0, 0, 0, 1) and no draws before the first addition.
Result<void, std::string> clear_accumulation(const ViewerTerrainScene& scene, WGPUTextureView accum) {
  auto encoder = gpu::create_command_encoder(scene.device.get(), "terrain_viewer.motion_blur_clear");
  if (!encoder) return encoder.error().message;
  {
    // The scope ends the pass encoder's handle before the command encoder is moved into submit.
    gpu::RenderPassEncoder pass = gpu::begin_color_pass(encoder->get(), accum, "terrain_viewer.motion_blur_clear_pass",
                                                        WGPUColor{0.0, 0.0, 0.0, 1.0});
    wgpuRenderPassEncoderEnd(pass.get());
  }
  return submit(scene, std::move(*encoder));
}

// Renders sample by sample and adds each one that came back to `accum`.
Result<void, std::string> accumulate_samples(ViewerTerrainScene& scene, const Accumulator& acc, WGPUTextureView accum,
                                             uint32_t n, uint32_t width, uint32_t height) {
  SampleState state(scene);
  const auto& mb = scene.pbr_config.motion_blur;
  for (uint32_t j = 0; j < n; ++j) {
    // Only a loaded terrain moves the camera; with n = 4 and a shutter from 0 to 1 the times are
    // 0.125, 0.375, 0.625 and 0.875.
    if (scene.has_terrain()) state.move_camera(motion_blur_sample_time(j, n, mb.shutter_open, mb.shutter_close));
    auto encoder = gpu::create_command_encoder(scene.device.get(), "terrain_viewer.motion_blur_sample");
    if (!encoder) return encoder.error().message;
    std::optional<gpu::Texture> sample =
        terrain_scene::render_to_texture(scene, encoder->get(), scene.color_format, width, height, 0);
    // The sample's own command buffer is submitted before the addition is recorded, so the queue
    // renders the sample before adding it.
    if (auto st = submit(scene, std::move(*encoder)); !st) return st;
    // A sample render_to_texture did not return adds nothing yet still counts in the resolve's
    // divisor of n.
    if (!sample) continue;
    auto view = gpu::create_view(sample->get(), "terrain_viewer.motion_blur_sample_view");
    if (!view) return view.error().message;
    const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, view->get()), gpu::sampler_binding(1, acc.sampler.get())};
    auto group = gpu::create_bind_group(scene.device.get(), "motion_blur.accumulate_bind_group", acc.layout.get(),
                                        entries);
    if (!group) return group.error().message;
    auto add = gpu::create_command_encoder(scene.device.get(), "motion_blur.accumulate");
    if (!add) return add.error().message;
    // load=true keeps the running sum instead of clearing it on every addition.
    terrain_scene::record_fullscreen_pass(add->get(), "motion_blur.accumulate_pass", accum, acc.pipeline.get(),
                                          group->get(), /*load=*/true);
    if (auto st = submit(scene, std::move(*add)); !st) return st;
  }
  return {};
}

// The blurred image: accumulation, resolve and, when they apply, the lens effects.
Result<gpu::Texture, std::string> blurred_snapshot(Viewer& v, ViewerTerrainScene& scene, uint32_t n, uint32_t width,
                                                   uint32_t height) {
  // The resolve pipeline is created on the first blurred snapshot and kept in the viewer for later
  // ones.
  if (!v.motion_blur_resolve) {
    auto made = terrain_scene::create_motion_blur_resolve(*v.cache, v.device, scene.color_format);
    if (!made) return made.error();
    v.motion_blur_resolve = std::move(*made);
  }
  auto acc = accumulator(*v.cache);
  if (!acc) return acc.error();
  auto accum = terrain_scene::create_post_target(scene.device.get(), "terrain_viewer.motion_blur_accum", width, height,
                                                 WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_CopySrc);
  if (!accum) return accum.error();
  if (auto st = clear_accumulation(scene, accum->view.get()); !st) return st.error();
  if (auto st = accumulate_samples(scene, *acc, accum->view.get(), n, width, height); !st) return st.error();

  auto output = terrain_scene::create_post_target(scene.device.get(), "terrain_viewer.motion_blur_output", width,
                                                  height, scene.color_format, WGPUTextureUsage_CopySrc);
  if (!output) return output.error();
  auto encoder = gpu::create_command_encoder(scene.device.get(), "terrain_viewer.motion_blur_resolve");
  if (!encoder) return encoder.error().message;
  // The divisor is N even when samples were skipped.
  if (auto st = terrain_scene::resolve_motion_blur(*v.motion_blur_resolve, encoder->get(), accum->view.get(),
                                                   output->view.get(), width, height, n);
      !st)
    return st.error();
  // Without the lens pass the resolved output itself is the result.
  gpu::Texture result = output->texture.clone();
  const auto& lens = scene.pbr_config.lens_effects;
  // The lens runs only when its settings are active and the post-process pass exists or can be
  // created; otherwise the unlensed output is returned.
  if (terrain_scene::lens_active(lens) && terrain_scene::ensure_post_process_pass(scene)) {
    auto lensed = gpu::create_texture(scene.device.get(),
                                      {.label = "terrain_viewer.motion_blur_lens_output",
                                       .width = width,
                                       .height = height,
                                       .format = scene.color_format,
                                       .usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc});
    if (!lensed) return lensed.error().message;
    auto view = gpu::create_view(lensed->get(), "terrain_viewer.motion_blur_lens_output");
    if (!view) return view.error().message;
    // Recorded on the resolve's encoder after the resolve, so the single submit below runs both in
    // order.
    if (auto st = terrain_scene::apply_post_process(*scene.post_process_pass, encoder->get(), output->view.get(),
                                                    view->get(), width, height, terrain_scene::lens_values(lens));
        !st)
      return st.error();
    result = std::move(*lensed);
  }
  if (auto st = submit(scene, std::move(*encoder)); !st) return st.error();
  return result;
}

}  // namespace

float motion_blur_sample_time(uint32_t j, uint32_t n, float shutter_open, float shutter_close) {
  // max(n, 1) keeps n = 0 from dividing by zero; j = 0, n = 1 gives slice 0.5, so a shutter from
  // 0.2 to 0.6 yields 0.4.
  const float slice = (static_cast<float>(j) + 0.5f) / static_cast<float>(std::max(n, 1u));
  return slice * (shutter_close - shutter_open) + shutter_open;
}

bool motion_blur_applies(const ViewerTerrainScene& scene) {
  const auto& mb = scene.pbr_config.motion_blur;
  // A single sample would be an ordinary snapshot, so blur needs at least two.
  return scene.has_terrain() && mb.enabled && mb.samples > 1;
}

void render_motion_blur_snapshot(Viewer& v, gpu::CommandEncoder& encoder, uint32_t width, uint32_t height) {
  // Returns with the encoder untouched, so the frame can go on recording into it.
  if (!encoder || !v.terrain_viewer) {
    print_line(stderr, "[terrain] Motion blur failed: no frame encoder or terrain viewer");
    return;
  }
  // Everything recorded so far runs before the samples.
  if (auto st = gpu::submit(v.device.get(), v.queue.get(), std::move(encoder)); !st)
    print_line(stderr, "[viewer] device error: " + st.error().message);
  ViewerTerrainScene& scene = *v.terrain_viewer;
  // For example, 100 samples become 64, and 0 becomes 1.
  const uint32_t n = std::clamp(scene.pbr_config.motion_blur.samples, 1u, kMaxMotionBlurSamples);
  auto blurred = blurred_snapshot(v, scene, n, width, height);
  if (blurred) {
    print_line(stdout, "[terrain] Motion blur: " + std::to_string(n) + " samples rendered");
    // The snapshot texture is replaced only on success; on failure it keeps whatever it held.
    v.snapshot_texture = std::move(*blurred);
  } else {
    print_line(stderr, "[terrain] Motion blur failed: " + blurred.error());
  }
  // The frame's encoder was moved into submit, so without a fresh one it stays empty;
  // render_overlays_and_terrain stops on that.
  auto fresh = gpu::create_command_encoder(v.device.get(), "viewer.render.post_motion_blur");
  if (fresh) encoder = std::move(*fresh);
  else print_line(stderr, "[viewer] device error: " + fresh.error().message);
}

}  // namespace mervane::viewer
