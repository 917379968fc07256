#include "viewer/init.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"

namespace mervane::viewer {

namespace {

void configure_surface(Viewer& v) {
  WGPUSurfaceConfiguration sc{};
  sc.device = v.device.get();
  sc.format = v.surface_config.format;
  sc.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
  sc.width = v.surface_config.width;
  sc.height = v.surface_config.height;
  sc.alphaMode = WGPUCompositeAlphaMode_Auto;
  sc.presentMode = v.surface_config.present_mode;
  wgpuSurfaceConfigure(v.surface.get(), &sc);
}

}  // namespace

Result<std::unique_ptr<Viewer>, std::string> create_viewer(const NativeWindow& window, const ViewerConfig& config,
                                                           uint32_t width, uint32_t height) {
  auto v = std::make_unique<Viewer>();
  v->config = config;
  v->instance = gpu::create_instance(backends_from_environment());
  if (!v->instance) return std::string("Failed to create a GPU instance");

  WGPUSurfaceSourceXlibWindow xlib{};
  xlib.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
  xlib.display = window.display;
  xlib.window = window.window;
  WGPUSurfaceDescriptor sd{};
  sd.nextInChain = &xlib.chain;
  sd.label = {"viewer.surface", WGPU_STRLEN};
  v->surface = gpu::Surface(wgpuInstanceCreateSurface(v->instance.get(), &sd));
  if (!v->surface) return std::string("Failed to create the window surface");

  auto adapter = gpu::request_adapter(v->instance.get(), WGPUPowerPreference_HighPerformance);
  if (!adapter) return std::string("Failed to find suitable adapter");
  v->adapter = std::move(*adapter);
  // The adapter's limits (the terrain renderer binds more groups than the
  // WebGPU defaults allow), with timing and statistics queries when offered.
  const WGPULimits limits = context_device_limits(gpu::adapter_limits(v->adapter.get()));
  std::vector<WGPUFeatureName> features;
  for (WGPUFeatureName f : {WGPUFeatureName_TimestampQuery,
                            static_cast<WGPUFeatureName>(WGPUNativeFeature_TimestampQueryInsideEncoders),
                            static_cast<WGPUFeatureName>(WGPUNativeFeature_PipelineStatisticsQuery)})
    if (gpu::adapter_has_feature(v->adapter.get(), f)) features.push_back(f);
  auto device = gpu::request_device(v->adapter.get(), {.label = "viewer.device",
                                                          .features = features,
                                                          .limits = &limits,
                                                          .error_print_prefix = "[viewer] device error: "});
  if (!device) return "Failed to create device: " + device.error().message;
  v->device = std::move(*device);
  v->queue = gpu::Queue(wgpuDeviceGetQueue(v->device.get()));
  v->cache = std::make_unique<gpu::PipelineCache>(v->device.clone());

  WGPUSurfaceCapabilities caps{};
  if (wgpuSurfaceGetCapabilities(v->surface.get(), v->adapter.get(), &caps) != WGPUStatus_Success ||
      caps.formatCount == 0) {
    wgpuSurfaceCapabilitiesFreeMembers(caps);
    return std::string("The window surface is not supported by the adapter");
  }
  v->surface_config.format = caps.formats[0];
  // Fifo is always offered; without vsync the first of Immediate and Mailbox.
  v->surface_config.present_mode = WGPUPresentMode_Fifo;
  if (!config.vsync)
    for (WGPUPresentMode wanted : {WGPUPresentMode_Immediate, WGPUPresentMode_Mailbox})
      if (std::find(caps.presentModes, caps.presentModes + caps.presentModeCount, wanted) !=
          caps.presentModes + caps.presentModeCount) {
        v->surface_config.present_mode = wanted;
        break;
      }
  wgpuSurfaceCapabilitiesFreeMembers(caps);
  // wgpu-native aborts the process on a surface configuration it refuses,
  // so sizes are checked against the device first.
  const uint32_t limit = gpu::device_limits(v->device.get()).maxTextureDimension2D;
  if (width > limit || height > limit)
    return "window size " + std::to_string(width) + "x" + std::to_string(height) + " exceeds the device limit " +
           std::to_string(limit);
  v->surface_config.width = std::max(width, 1u);
  v->surface_config.height = std::max(height, 1u);

  gpu::ErrorScope scope(v->device.get());
  configure_surface(*v);
  if (auto e = scope.finish()) return "Failed to configure the window surface: " + e->message;
  return v;
}

SurfaceStatus render_frame(Viewer& v) {
  WGPUSurfaceTexture frame{};
  wgpuSurfaceGetCurrentTexture(v.surface.get(), &frame);
  gpu::Texture texture(frame.texture);
  switch (frame.status) {
    case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal:
    case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
      break;
    case WGPUSurfaceGetCurrentTextureStatus_Timeout:
      return SurfaceStatus::Timeout;
    case WGPUSurfaceGetCurrentTextureStatus_Outdated:
      return SurfaceStatus::Outdated;
    default:
      return SurfaceStatus::Lost;
  }
  WGPUDevice dev = v.device.get();
  gpu::ErrorScope scope(dev);
  auto view = gpu::create_view(texture.get(), "viewer.frame.view");
  auto encoder = gpu::create_command_encoder(dev, "viewer.frame");
  if (view && encoder) {
    WGPURenderPassColorAttachment color{};
    color.view = view->get();
    color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    color.loadOp = WGPULoadOp_Clear;
    color.storeOp = WGPUStoreOp_Store;
    color.clearValue = {0.1, 0.1, 0.12, 1.0};
    WGPURenderPassDescriptor pd{};
    pd.label = {"viewer.frame.clear", WGPU_STRLEN};
    pd.colorAttachmentCount = 1;
    pd.colorAttachments = &color;
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder->get(), &pd));
    wgpuRenderPassEncoderEnd(pass.get());
    pass = {};
    auto submitted = gpu::submit(dev, v.queue.get(), std::move(*encoder));
    if (!submitted) std::fprintf(stderr, "[viewer] device error: %s\n", submitted.error().message.c_str());
  }
  if (auto e = scope.finish()) std::fprintf(stderr, "[viewer] device error: %s\n", e->message.c_str());
  std::fflush(stderr);
  wgpuSurfacePresent(v.surface.get());
  ++v.frame_counter;
  return SurfaceStatus::Success;
}

void resize_viewer_targets(Viewer& v, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return;
  // A window grown beyond the device limit keeps a surface at the limit.
  const uint32_t limit = gpu::device_limits(v.device.get()).maxTextureDimension2D;
  v.surface_config.width = std::min(width, limit);
  v.surface_config.height = std::min(height, limit);
  gpu::ErrorScope scope(v.device.get());
  configure_surface(v);
  if (auto e = scope.finish()) std::fprintf(stderr, "[viewer] device error: %s\n", e->message.c_str());
}

void create_runtime_geom_bind_group(Viewer& v) {
  if (v.geom_bind_group_runtime || !v.gbuf_camera_buffer) return;
  WGPUDevice dev = v.device.get();
  if (!v.albedo_sampler)
    if (auto s = v.cache->sampler({})) v.albedo_sampler = std::move(*s);
  if (!v.albedo_texture) {
    gpu::TextureSpec spec{.label = "viewer.geom.albedo.empty",
                          .format = WGPUTextureFormat_RGBA8UnormSrgb,
                          .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding};
    if (auto t = gpu::create_texture(dev, spec)) {
      v.albedo_texture = std::move(*t);
      v.albedo_texture_desc = spec;
    }
  }
  if (!v.albedo_view && v.albedo_texture)
    if (auto view = gpu::create_view(v.albedo_texture.get(), "viewer.geom.albedo.view")) v.albedo_view = std::move(*view);
  if (!v.geom_bind_group_layout || !v.albedo_view || !v.albedo_sampler) return;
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
  camera_move(v.camera, held_axes(v.held_keys, v.shift_held), dt);
}

}  // namespace mervane::viewer
