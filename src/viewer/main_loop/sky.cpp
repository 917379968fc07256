/*
 * Configures and records the sky compute pass. read_sky_environment parses the five MERVANE_SKY_*
 * variables into the viewer's sky fields. create_sky_resources makes the pipeline, an empty
 * parameter buffer, a zeroed camera uniform and the output image. Every record_sky_pass rebuilds
 * both blocks from the camera and the sky fields, so changes to those fields reach the GPU on the
 * next frame. pack_sky_params turns the lit pass's fixed view-space sun into a world direction, so
 * the sky's sun stays aligned with the lighting.
 */
#include "viewer/main_loop/sky.hpp"

#include <cmath>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "util/utf8.hpp"
#include "viewer/executors/clamps.hpp"
#include "viewer/grammar/command_line.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/geometry/gbuffer.hpp"
#include "viewer/main_loop/storage_image.hpp"
#include "viewer/main_loop/workgroups.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace {

// An unset variable and a text that parse_f32 rejects both give the fallback.
float finite_or(const std::optional<std::string>& text, float fallback) {
  if (!text) return fallback;
  return grammar::parse_f32(*text).value_or(fallback);
}

}  // namespace

SkySettings parse_sky_settings(const std::optional<std::string>& model, const std::optional<std::string>& turbidity,
                               const std::optional<std::string>& ground, const std::optional<std::string>& exposure,
                               const std::optional<std::string>& intensity) {
  SkySettings s;
  if (model) {
    std::string word;
    // The text is trimmed first, then spaces, hyphens and underscores inside the word are dropped:
    // " Pre-etham " becomes "preetham" and gives 0, while "hosek_wilkie" gives 1.
    for (char c : text::lower_for_ascii_lookup(text::trim(*model)))
      if (c != ' ' && c != '-' && c != '_') word += c;
    s.model = word == "preetham" ? 0 : 1;
  }
  // For example, a turbidity of "15" becomes 10, and an unparsable text becomes the default 2.5.
  s.turbidity = clamp_keep_nan(finite_or(turbidity, 2.5f), 1.0f, 10.0f);
  s.ground_albedo = clamp_keep_nan(finite_or(ground, 0.2f), 0.0f, 1.0f);
  s.exposure = positive_or_zero(finite_or(exposure, 1.0f));
  s.sun_intensity = positive_or_zero(finite_or(intensity, 20.0f));
  return s;
}

SkyParams pack_sky_params(const Viewer& v, const Mat4& inv_view) {
  // The lit pass's view-space sun (0.3, 0.6, -1.0), normalised, as a world direction.
  const float d[3] = {0.24913643f, 0.49827287f, -0.83045477f};
  float sun[3];
  // Multiplies the upper-left 3x3 of inv_view by d, which turns the direction without translating
  // it; with the identity matrix the result is d itself.
  for (int r = 0; r < 3; ++r) sun[r] = at(inv_view, r, 0) * d[0] + at(inv_view, r, 1) * d[1] + at(inv_view, r, 2) * d[2];
  // Divided by the length below, so a scaled inverse view still yields a unit direction.
  const float len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
  SkyParams p{};
  for (int r = 0; r < 3; ++r) p.sun_direction[r] = sun[r] / len;
  // Clamped again here, so the block stays in range whatever values the viewer fields hold.
  p.turbidity = clamp_keep_nan(v.sky_turbidity, 1.0f, 10.0f);
  p.ground_albedo = clamp_keep_nan(v.sky_ground_albedo, 0.0f, 1.0f);
  p.model = v.sky_model;
  p.sun_intensity = positive_or_zero(v.sky_sun_intensity);
  p.exposure = positive_or_zero(v.sky_exposure);
  return p;
}

void read_sky_environment(Viewer& v) {
  const SkySettings s = parse_sky_settings(env_utf8("MERVANE_SKY_MODEL"), env_utf8("MERVANE_SKY_TURBIDITY"),
                                           env_utf8("MERVANE_SKY_GROUND"), env_utf8("MERVANE_SKY_EXPOSURE"),
                                           env_utf8("MERVANE_SKY_INTENSITY"));
  v.sky_model = s.model;
  v.sky_turbidity = s.turbidity;
  v.sky_ground_albedo = s.ground_albedo;
  v.sky_exposure = s.exposure;
  v.sky_sun_intensity = s.sun_intensity;
  // Before create_sky_resources there is no buffer yet, so only the fields are stored.
  if (!v.sky_params) return;
  SkyParams p = pack_sky_params(v, mat4_identity());
  // The packed direction is replaced by the fixed (0.3, 0.8, 0.5) for this upload; record_sky_pass
  // writes its camera-derived direction whenever it runs.
  p.sun_direction[0] = 0.3f;
  p.sun_direction[1] = 0.8f;
  p.sun_direction[2] = 0.5f;
  gpu::write_buffer(v.queue.get(), v.sky_params.get(), 0, &p, sizeof(p));
}

gpu::Status create_sky_output(Viewer& v, uint32_t width, uint32_t height) {
  return create_storage_image(v.device.get(), "viewer.sky.output", "viewer.sky.output.view", width, height,
                              v.sky_output, v.sky_output_view);
}

gpu::Status create_sky_resources(Viewer& v) {
  gpu::PipelineCache& cache = *v.cache;
  // The model switch and the sun's height steer branches: the parameters are
  // read-only storage (gpu::kParamBlockUsage); the camera stays a uniform.
  auto bgl0 = cache.bind_group_layout({"viewer.sky.bgl0",
                                       {{.binding = 0,
                                         .visibility = WGPUShaderStage_Compute,
                                         .buffer = WGPUBufferBindingType_ReadOnlyStorage},
                                        {.binding = 1,
                                         .visibility = WGPUShaderStage_Compute,
                                         .storage_access = WGPUStorageTextureAccess_WriteOnly,
                                         .storage_format = WGPUTextureFormat_RGBA8Unorm}}});
  if (!bgl0) return bgl0.error();
  auto bgl1 = cache.bind_group_layout(
      {"viewer.sky.bgl1",
       {{.binding = 0, .visibility = WGPUShaderStage_Compute, .buffer = WGPUBufferBindingType_Uniform}}});
  if (!bgl1) return bgl1.error();
  auto module = cache.shader_module({"viewer.sky.shader", std::string(shaders::source("viewer/sky.compute.wgsl"))});
  if (!module) return module.error();
  auto layout = cache.pipeline_layout({"viewer.sky.pl", {bgl0->get(), bgl1->get()}});
  if (!layout) return layout.error();
  auto pipeline = cache.compute_pipeline(
      {.label = "viewer.sky.pipeline", .layout = layout->get(), .module = module->get(), .entry = "cs_render_sky"});
  if (!pipeline) return pipeline.error();
  // Created without contents; read_sky_environment or a record_sky_pass fills it, and the pass
  // always writes it before its dispatch.
  auto params = gpu::create_buffer(v.device.get(), "viewer.sky.params", sizeof(SkyParams), gpu::kParamBlockUsage);
  if (!params) return params.error();
  // The camera uniform starts zeroed and is rewritten by every pass.
  const SkyCamera zero{};
  auto camera = gpu::create_buffer_with_data(v.device.get(), "viewer.sky.camera", &zero, sizeof(zero),
                                             WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!camera) return camera.error();
  if (auto s = create_sky_output(v, v.surface_config.width, v.surface_config.height); !s) return s;
  // Handles go into the viewer only after every step has succeeded; create_sky_output has already
  // written the output image directly.
  v.sky_bgl0 = std::move(*bgl0);
  v.sky_bgl1 = std::move(*bgl1);
  v.sky_pipeline = std::move(*pipeline);
  v.sky_params = std::move(*params);
  v.sky_camera = std::move(*camera);
  return {};
}

void record_sky_pass(Viewer& v, WGPUCommandEncoder encoder) {
  // Also returns before creation, while sky_pipeline is still empty.
  if (!v.sky_enabled || !v.sky_pipeline) return;
  const uint32_t w = v.surface_config.width, h = v.surface_config.height;
  SkyCamera cam{};
  cam.view = camera_view_matrix(v.camera);
  // Uses a default-constructed TaaJitter rather than the viewer's advancing v.taa_jitter.
  taa::TaaJitter no_jitter;
  cam.proj = frame_projection(v.config.fov_deg, w, h, v.config.znear, v.config.zfar, no_jitter);
  cam.inv_view = mat4_inverse(cam.view);
  cam.inv_proj = mat4_inverse(cam.proj);
  const Vec3 eye = camera_eye(v.camera);
  cam.eye_position[0] = eye.x;
  cam.eye_position[1] = eye.y;
  cam.eye_position[2] = eye.z;
  gpu::write_buffer(v.queue.get(), v.sky_camera.get(), 0, &cam, sizeof(cam));
  // The sun follows the same inverse view that was uploaded in the camera block above.
  const SkyParams params = pack_sky_params(v, cam.inv_view);
  gpu::write_buffer(v.queue.get(), v.sky_params.get(), 0, &params, sizeof(params));

  WGPUBindGroupEntry e0[2] = {};
  e0[0].binding = 0;
  e0[0].buffer = v.sky_params.get();
  e0[0].size = WGPU_WHOLE_SIZE;
  e0[1].binding = 1;
  e0[1].textureView = v.sky_output_view.get();
  WGPUBindGroupEntry e1[1] = {};
  e1[0].binding = 0;
  e1[0].buffer = v.sky_camera.get();
  e1[0].size = WGPU_WHOLE_SIZE;
  auto g0 = gpu::create_bind_group(v.device.get(), "viewer.sky.bg0", v.sky_bgl0.get(), e0);
  // The second group is made only when the first succeeded; otherwise g1 carries g0's error, so
  // one message covers either failure and no pass is recorded.
  auto g1 = g0 ? gpu::create_bind_group(v.device.get(), "viewer.sky.bg1", v.sky_bgl1.get(), e1)
               : gpu::Expected<gpu::BindGroup>(g0.error());
  if (!g1) {
    print_line(stderr, "[viewer] device error: " + g1.error().message);
    return;
  }
  run_compute_pass(encoder, "viewer.sky.compute", v.sky_pipeline.get(), {g0->get(), g1->get()},
                   workgroups_8x8(w, h));
}

}  // namespace mervane::viewer
