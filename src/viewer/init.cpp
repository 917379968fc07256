/*
 * Builds and resizes the viewer record. create_viewer_gpu makes the instance, adapter and device
 * and checks the configured size against the device. create_viewer then makes an Xlib surface,
 * chooses format, alpha and present mode from its capabilities, and hands everything to
 * assemble_viewer. assemble_viewer configures the surface, creates the services and the pass
 * resources in a fixed order, and returns the first pass failure as text. resize_viewer_targets
 * reconfigures the surface within the device's 2D texture limit and rebuilds each size-dependent
 * target that exists. create_runtime_geom_bind_group fills in missing albedo defaults lazily, and
 * update_camera_controller turns held keys into camera motion.
 */
#include "viewer/init.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "gpu/queue_write.hpp"
#include "scene/text_overlay_renderer.hpp"
#include "util/utf8.hpp"
#include "viewer/main_loop/fallback.hpp"
#include "viewer/main_loop/geometry/gbuffer.hpp"
#include "viewer/main_loop/postfx/composite.hpp"
#include "viewer/main_loop/postfx/effects.hpp"
#include "viewer/main_loop/postfx/lit.hpp"
#include "viewer/main_loop/csm.hpp"
#include "viewer/main_loop/geometry/fog.hpp"
#include "viewer/main_loop/sky.hpp"
#include "viewer/print_line.hpp"
#include "viewer/scene_camera.hpp"

namespace mervane::viewer {

namespace {

// Configures the surface inside an error scope: the GPU layer's refusal
// becomes the message.
std::optional<std::string> configure_checked(Viewer& v) {
  // Validation errors raised by configure are caught by this scope instead of reaching the
  // device's error print; finish() yields one when the configuration was refused.
  gpu::ErrorScope scope(v.device.get());
  v.surface->configure(v.device.get(), v.surface_config);
  if (auto e = scope.finish()) return e->message;
  return std::nullopt;
}

// The text overlay's resolution and the label viewport follow the surface,
// so labels are laid out in the size they are drawn at.
void resize_text_overlay(Viewer& v) {
  // The label viewport is set even when no overlay exists, so label layout always uses the current
  // surface size.
  v.labels.viewport = {static_cast<float>(v.surface_config.width), static_cast<float>(v.surface_config.height)};
  if (!v.text_overlay) return;
  v.text_overlay->uniforms.resolution[0] = static_cast<float>(v.surface_config.width);
  v.text_overlay->uniforms.resolution[1] = static_cast<float>(v.surface_config.height);
}

}  // namespace

Result<ViewerGpu, std::string> create_viewer_gpu(const ViewerConfig& config) {
  ViewerGpu g;
  g.instance = gpu::create_instance(backends_from_environment());
  // The back ends come from backends_from_environment; a null instance ends creation with this
  // text.
  if (!g.instance) return std::string("Failed to create a GPU instance");

  // The adapter before any surface: wgpu-native aborts the process when it
  // is asked for a surface while no back end of the instance can make one.
  auto adapter = gpu::request_adapter(g.instance.get(), WGPUPowerPreference_HighPerformance);
  if (!adapter) return std::string("Failed to find suitable adapter");
  g.adapter = std::move(*adapter);

  // The adapter's limits (the terrain renderer binds more groups than the
  // WebGPU defaults allow), with timing and statistics queries when offered.
  const WGPULimits limits = context_device_limits(gpu::adapter_limits(g.adapter.get()));
  // Only features the adapter reports are requested, so the device request never names one the
  // adapter lacks. A missing feature leaves the matching timing or statistics queries off later,
  // in assemble_viewer.
  std::vector<WGPUFeatureName> features;
  for (WGPUFeatureName f : {WGPUFeatureName_TimestampQuery,
                            static_cast<WGPUFeatureName>(WGPUNativeFeature_TimestampQueryInsideEncoders),
                            static_cast<WGPUFeatureName>(WGPUNativeFeature_PipelineStatisticsQuery)})
    if (gpu::adapter_has_feature(g.adapter.get(), f)) features.push_back(f);
  auto device = gpu::request_device(g.adapter.get(), {.label = "Viewer Device",
                                                      .features = features,
                                                      .limits = &limits,
                                                      .error_print_prefix = "[viewer] device error: "});
  if (!device) return "Failed to create device: " + device.error().message;
  g.device = std::move(*device);

  // The limit is read from the created device, which carries the limits requested above. Any
  // message from window_size_error becomes the error and the device is dropped with g.
  const uint32_t limit = gpu::device_limits(g.device.get()).maxTextureDimension2D;
  if (auto e = window_size_error(config.width, config.height, limit)) return *e;
  return g;
}

Result<std::unique_ptr<Viewer>, std::string> create_viewer(ViewerGpu g, const NativeWindow& window,
                                                           const ViewerConfig& config, uint32_t width,
                                                           uint32_t height) {
  // The Xlib source is chained into the descriptor through nextInChain. WGPU_STRLEN marks the
  // label as a null-terminated string.
  WGPUSurfaceSourceXlibWindow xlib{};
  xlib.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
  xlib.display = window.display;
  xlib.window = window.window;
  WGPUSurfaceDescriptor sd{};
  sd.nextInChain = &xlib.chain;
  sd.label = {"viewer.surface", WGPU_STRLEN};
  gpu::Surface surface(wgpuInstanceCreateSurface(g.instance.get(), &sd));
  if (!surface) return std::string("Failed to create the window surface");

  WGPUSurfaceCapabilities caps{};
  // A failed query, or an empty format or alpha-mode list, leaves nothing to configure with. The
  // members are still freed here because the query allocates them.
  if (wgpuSurfaceGetCapabilities(surface.get(), g.adapter.get(), &caps) != WGPUStatus_Success ||
      caps.formatCount == 0 || caps.alphaModeCount == 0) {
    wgpuSurfaceCapabilitiesFreeMembers(caps);
    return std::string("The window surface is not supported by the adapter");
  }
  SurfaceConfig sc;
  sc.format = choose_surface_format(caps.formats, caps.formatCount);
  // Safe to index, since the check above rejected an empty alpha-mode list.
  sc.alpha_mode = caps.alphaModes[0];
  sc.present_mode = choose_present_mode(config.vsync, caps.presentModes, caps.presentModeCount);
  // sc keeps copies of the chosen enum values, so the capability arrays can be released before the
  // surface is configured.
  wgpuSurfaceCapabilitiesFreeMembers(caps);
  // wgpu-native aborts the process on a surface configuration it refuses,
  // so the window's own size is checked against the device too.
  const uint32_t limit = gpu::device_limits(g.device.get()).maxTextureDimension2D;
  if (auto e = window_size_error(width, height, limit)) return *e;
  // A zero side becomes 1, for example 0x600 configures as 1x600, because the size check above has
  // already passed.
  sc.width = std::max(width, 1u);
  sc.height = std::max(height, 1u);
  return assemble_viewer(config, window, std::make_unique<WindowSurface>(std::move(surface)), sc,
                         std::move(g.adapter), std::move(g.device));
}

Result<std::unique_ptr<Viewer>, std::string> assemble_viewer(const ViewerConfig& config, NativeWindow window,
                                                             std::unique_ptr<ViewerSurface> surface,
                                                             SurfaceConfig surface_config, gpu::Adapter adapter,
                                                             gpu::Device device) {
  auto v = std::make_unique<Viewer>();
  v->config = config;
  v->window = std::move(window);
  v->surface = std::move(surface);
  v->surface_config = surface_config;
  v->adapter = std::move(adapter);
  v->device = std::move(device);
  v->queue = gpu::device_queue(v->device.get());
  // The cache holds its own handle from clone(), so pipelines it makes stay tied to this device.
  v->cache = std::make_unique<gpu::PipelineCache>(v->device.clone());
  // The surface is configured before any resource is made, and a refusal ends assembly. w and h
  // are read back from the configuration afterwards.
  if (auto e = configure_checked(*v)) return "Failed to configure the window surface: " + *e;
  const uint32_t w = v->surface_config.width, h = v->surface_config.height;

  // Services.
  const WGPUDevice dev = v->device.get();
  // Query support mirrors the features requested in create_viewer_gpu: each kind is enabled only
  // if the device actually has it.
  auto timing = GpuTimingManager::create(
      dev, v->queue.get(),
      {.enable_timestamps = gpu::device_has_feature(dev, WGPUFeatureName_TimestampQuery),
       .enable_pipeline_stats =
           gpu::device_has_feature(dev, static_cast<WGPUFeatureName>(WGPUNativeFeature_PipelineStatisticsQuery)),
       .enable_debug_markers = true,
       .label_prefix = "mervane",
       .max_queries_per_frame = 32});
  // A failed timing manager is only printed. A manager with neither timestamps nor statistics is
  // discarded, so gpu_timing is non-null only when it can measure something.
  if (!timing) print_line(stderr, "[viewer] GPU timing manager unavailable: " + timing.error().display());
  else if ((*timing)->timestamps_enabled() || (*timing)->pipeline_stats_enabled()) v->gpu_timing = std::move(*timing);

  // A failed effects manager is not fatal: effects stays empty, and the G-buffer resources below
  // are skipped.
  auto effects = screen_space::create_screen_space_effects_manager(*v->cache, w, h);
  if (effects) v->effects = std::move(*effects);
  else print_line(stderr, "Failed to create ScreenSpaceEffectsManager: " + effects.error().display());

  // Pass resources.
  if (v->effects)
    if (auto made = create_gbuffer_resources(*v); !made) return made.error().message;
  // Each creator returns a status. The first failure ends assembly with its message, and the
  // partly built record is destroyed with v.
  if (auto made = create_lit_resources(*v); !made) return made.error().message;
  if (auto made = create_gi_baseline_resources(*v); !made) return made.error().message;
  if (auto made = create_sky_resources(*v); !made) return made.error().message;
  if (auto made = create_viewer_csm(*v); !made) return made.error().message;
  if (auto made = create_fog_zero_texture(*v); !made) return made.error().message;
  if (auto made = create_fog_resources(*v); !made) return made.error().message;

  // The fallback and overlay pipelines target the chosen surface format, so they match what the
  // surface presents.
  auto fallback = create_fallback_pipeline(*v->cache, v->surface_config.format);
  if (!fallback) return fallback.error().message;
  v->fallback_pipeline = std::move(*fallback);
  auto text = scene::TextOverlayRenderer::create(dev, *v->cache, v->surface_config.format);
  if (!text) return text.error().message;
  // Shared ownership, so other holders can keep the overlay alive alongside the record.
  v->text_overlay = std::make_shared<scene::TextOverlayRenderer>(std::move(*text));
  v->text_overlay->uniforms.resolution[0] = static_cast<float>(w);
  v->text_overlay->uniforms.resolution[1] = static_cast<float>(h);
  v->text_overlay->uniforms.enabled = 1.0f;  // the HUD starts on

  // Record assembly.
  v->fps_window_start = std::chrono::steady_clock::now();
  // The auto-snapshot path is read once here from the environment and stays empty when the
  // variable is unset.
  v->auto_snapshot_path = env_utf8("MERVANE_AUTO_SNAPSHOT_PATH");
  v->labels.viewport = {static_cast<float>(w), static_cast<float>(h)};
  read_sky_environment(*v);
  return v;
}

void resize_viewer_targets(Viewer& v, uint32_t width, uint32_t height) {
  // A zero side returns before anything changes, so the surface and every target keep their
  // previous size.
  if (width == 0 || height == 0) return;
  // A window grown beyond the device limit keeps a surface at the limit.
  const uint32_t limit = gpu::device_limits(v.device.get()).maxTextureDimension2D;
  // Each side is clamped independently; for example 20000x1080 with a limit of 16384 gives a
  // 16384x1080 surface.
  v.surface_config.width = std::min(width, limit);
  v.surface_config.height = std::min(height, limit);
  // A refused configuration is only printed. Resizing continues with the new size already recorded
  // in surface_config.
  if (auto e = configure_checked(v)) print_line(stderr, "[viewer] device error: " + *e);
  const uint32_t w = v.surface_config.width, h = v.surface_config.height;
  // Every size-dependent target follows together: the G-buffer, the depth
  // pyramid and the effect renderers first; when they cannot, the targets
  // the frame reads beside them keep their size too.
  if (v.effects) {
    // apply_ssr_settings runs after the resize attempt whether or not it succeeded.
    auto resized = screen_space::resize(*v.effects, *v.cache, w, h);
    apply_ssr_settings(v);
    if (!resized) {
      print_line(stderr, "Failed to resize G-buffer: " + resized.error().display());
      // On failure only the overlay follows the new size; every target below keeps its old size.
      return resize_text_overlay(v);
    }
  }
  // Statuses of the target rebuilds are reported but never stop the remaining rebuilds.
  auto report = [](const gpu::Status& made) {
    if (!made) print_line(stderr, "[viewer] device error: " + made.error().message);
  };
  // The old renderer is replaced only when the new one was made; on failure it stays at the old
  // size.
  if (v.taa) {
    // The histories follow the window; settings and the on/off state stay.
    if (auto made = taa::create_taa_renderer(*v.cache, w, h)) {
      (*made)->settings.history_weight = v.taa->settings.history_weight;
      (*made)->enabled = v.taa->enabled;
      v.taa = std::move(*made);
    } else {
      print_line(stderr, "[viewer] device error: " + made.error().display());
    }
  }
  // Each target is rebuilt only when its pipeline exists, that is, when its resources were made at
  // assembly. rebuild_gi_pass below is called unconditionally.
  if (v.lit_pipeline) report(create_lit_output(v, w, h));
  if (v.gi_baseline.baseline_pipeline) report(create_gi_targets(v, w, h));
  rebuild_gi_pass(v, w, h);
  if (v.sky_pipeline) report(create_sky_output(v, w, h));
  if (v.gbuf_geom_pipeline) report(create_gbuffer_depth(v, w, h));
  if (v.fog.march_pipeline) report(create_fog_targets(v, w, h));
  resize_text_overlay(v);
}

void create_runtime_geom_bind_group(Viewer& v) {
  // Built at most once. A missing camera buffer defers the whole step, so a later call can still
  // build the group.
  if (v.geom_bind_group_runtime || !v.gbuf_camera_buffer) return;
  WGPUDevice dev = v.device.get();
  // The sampler comes from the cache with a default spec.
  if (!v.albedo_sampler)
    if (auto s = v.cache->sampler({})) v.albedo_sampler = std::move(*s);
  if (!v.albedo_texture) {
    gpu::TextureSpec spec{.label = "viewer.geom.albedo.empty",
                          .format = WGPUTextureFormat_RGBA8UnormSrgb,
                          .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding};
    if (auto t = gpu::create_texture(dev, spec)) {
      // Opaque white, a neutral albedo: untextured meshes show their shading.
      const uint8_t white[4] = {255, 255, 255, 255};
      // One pixel of four bytes: the row stride and the data size are both 4, with extent 1x1. A
      // failed write is printed, but the texture is still installed.
      if (auto ok = gpu::write_texture_2d(dev, v.queue.get(), t->get(), white, sizeof white, sizeof white, 1, 1); !ok)
        print_line(stderr, "[viewer] device error: " + ok.error().message);
      v.albedo_texture = std::move(*t);
      // The spec is recorded beside the texture so its descriptor values can be read back later.
      v.albedo_texture_desc = spec;
    }
  }
  if (!v.albedo_view && v.albedo_texture)
    if (auto view = gpu::create_view(v.albedo_texture.get(), "viewer.geom.albedo.view")) v.albedo_view = std::move(*view);
  if (!v.geom_bind_group_layout || !v.albedo_view || !v.albedo_sampler) return;
  // Bindings 0, 1 and 2 must match geom_bind_group_layout: the whole camera buffer, the albedo
  // view, then the sampler.
  WGPUBindGroupEntry entries[3] = {};
  entries[0].binding = 0;
  entries[0].buffer = v.gbuf_camera_buffer.get();
  entries[0].size = WGPU_WHOLE_SIZE;
  entries[1].binding = 1;
  entries[1].textureView = v.albedo_view.get();
  entries[2].binding = 2;
  entries[2].sampler = v.albedo_sampler.get();
  if (auto group = gpu::create_bind_group(dev, "viewer.gbuf.geom.bg.runtime", v.geom_bind_group_layout.get(), entries))
    v.geom_bind_group_runtime = std::move(*group);
}

void update_camera_controller(Viewer& v, float dt) {
  const MoveAxes axes = held_axes(v.held_keys, v.shift_held);
  // The scene camera takes precedence. Only when move_scene_camera declines does the free camera
  // move by the axes scaled by dt.
  if (!move_scene_camera(v, axes)) camera_move(v.camera, axes, dt);
}

}  // namespace mervane::viewer
