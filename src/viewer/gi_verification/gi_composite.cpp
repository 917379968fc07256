/*
 * Draws the viewer's composite pipeline offscreen and reads the image back as RGBA bytes.
 * viewer_composite_request gathers the pipeline, layout, sky, fog and surface format from the
 * viewer. composite_offscreen_readback checks the size, draws three vertices into a new texture
 * inside an error scope, and reads the result back. The viewer entry points differ in the colour
 * view fed in (first listed effect or GI baseline output) and in whether the bytes go to a PNG.
 */
#include "viewer/gi_verification/gi_composite.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "util/png_writer.hpp"
#include "viewer/gi/gi_pass.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/composite.hpp"

namespace mervane::viewer {

namespace ss = screen_space;

namespace {

std::string size_text(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Rejects a zero width or height, and either side above the device's maxTextureDimension2D, before
// any texture is created.
ChainResult<void> check_composite_size(WGPUDevice device, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return ErrorChain("offscreen composite size must be positive (got " + size_text(w, h) + ")");
  const uint32_t limit = gpu::device_limits(device).maxTextureDimension2D;
  if (w > limit || h > limit)
    return ErrorChain("offscreen composite size " + size_text(w, h) + " exceeds the device limit " +
                      std::to_string(limit));
  return {};
}

// Renders the composite into a fresh texture of the request's format and size, then reads it back
// tightly.
ChainResult<std::vector<uint8_t>> draw_and_read(const OffscreenCompositeRequest& r) {
  WGPUDevice dev = r.device;
  auto texture = gpu::create_texture(dev, {.label = "p51.offscreen",
                                           .width = r.width,
                                           .height = r.height,
                                           .format = r.format,
                                           .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment});
  if (!texture) return ErrorChain(texture.error().message);
  auto view = gpu::create_view(texture->get(), "p51.offscreen.view");
  if (!view) return ErrorChain(view.error().message);
  // The block as the viewer's composite lays it out: far first.
  const float params[4] = {r.far, static_cast<float>(r.mode), 0.0f, 0.0f};
  auto buffer = gpu::create_buffer_with_data(dev, "p51.comp.params", params, sizeof(params),
                                             WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!buffer) return ErrorChain(buffer.error().message);
  WGPUBindGroupEntry entries[5] = {};
  // Bindings 0 to 4 are sky, depth, fog, the uniform block and colour; slot 3 takes no view
  // because it holds the buffer.
  const WGPUTextureView views[5] = {r.sky, r.depth, r.fog, nullptr, r.color};
  for (uint32_t i = 0; i < 5; ++i) {
    entries[i].binding = i;
    entries[i].textureView = views[i];
  }
  entries[3].buffer = buffer->get();
  entries[3].size = WGPU_WHOLE_SIZE;
  auto group = gpu::create_bind_group(dev, "p51.comp.bg", r.layout, entries);
  if (!group) return ErrorChain(group.error().message);
  auto encoder = gpu::create_command_encoder(dev, "p51.comp.encoder");
  if (!encoder) return ErrorChain(encoder.error().message);
  {
    gpu::RenderPassEncoder pass =
        gpu::begin_color_pass(encoder->get(), view->get(), "p51.comp.pass", WGPUColor{0.0, 0.0, 0.0, 1.0});
    wgpuRenderPassEncoderSetPipeline(pass.get(), r.pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group->get(), 0, nullptr);
    // Draws three vertices of one instance with no vertex buffer bound.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
  }
  if (auto s = gpu::submit(dev, r.queue, std::move(*encoder)); !s) return ErrorChain(s.error().message);
  auto px = read_texture_tight(dev, r.queue, texture->get(), r.width, r.height, r.format);
  if (!px) return std::move(px).error().context("read back offscreen");
  // BGRA formats are swapped to RGBA per texel so that callers and the PNG writer receive RGBA
  // order.
  if (r.format == WGPUTextureFormat_BGRA8Unorm || r.format == WGPUTextureFormat_BGRA8UnormSrgb)
    for (size_t i = 0; i + 3 < px->size(); i += 4) std::swap((*px)[i], (*px)[i + 2]);
  return std::move(*px);
}

// The composited image (material with the effect) of SSR, SSGI or SSAO.
WGPUTextureView first_enabled_output(const Viewer& v) {
  // Checks SSR, then SSGI, then SSAO, taking an effect only when it is listed and its renderer
  // exists; otherwise it uses the plain material view.
  const ss::ScreenSpaceEffectsManager& fx = *v.effects;
  auto on = [&](ss::ScreenSpaceEffect e) { return ss::effect_listed(fx, e); };
  if (on(ss::ScreenSpaceEffect::SSR) && fx.ssr) return fx.ssr->composited.view.get();
  if (on(ss::ScreenSpaceEffect::SSGI) && fx.ssgi) return fx.ssgi->composited.view.get();
  if (on(ss::ScreenSpaceEffect::SSAO) && fx.ssao) return fx.ssao->targets.composited.view.get();
  return fx.gbuffer.material_view.get();
}

}  // namespace

ChainResult<std::vector<uint8_t>> composite_offscreen_readback(const OffscreenCompositeRequest& r) {
  if (auto s = check_composite_size(r.device, r.width, r.height); !s) return s.error();
  // The scope collects device errors raised while drawing and reading back.
  gpu::ErrorScope scope(r.device);
  auto px = draw_and_read(r);
  // A scope error fails the call only when the read-back itself succeeded; otherwise the
  // read-back's own error is kept.
  if (auto e = scope.finish(); e && px) return ErrorChain(e->message);
  return px;
}

ChainResult<OffscreenCompositeRequest> viewer_composite_request(const Viewer& v, WGPUTextureView depth,
                                                                WGPUTextureView color, uint32_t width,
                                                                uint32_t height, float far) {
  // Only the composite pipeline and layout are checked here; the remaining fields are copied from
  // the viewer and the arguments.
  if (!v.comp_pipeline) return ErrorChain("comp pipeline");
  if (!v.comp_bgl) return ErrorChain("comp bgl");
  OffscreenCompositeRequest r;
  r.device = v.device.get();
  r.queue = v.queue.get();
  r.pipeline = v.comp_pipeline.get();
  r.layout = v.comp_bgl.get();
  r.sky = v.sky_output_view.get();
  r.depth = depth;
  // With fog disabled or no fog output, the viewer's zero fog view is bound instead.
  r.fog = v.fog_enabled && v.fog.output_view ? v.fog.output_view.get() : v.fog_zero_view.get();
  r.color = color;
  r.width = width;
  r.height = height;
  r.far = far;
  // The surface format is used, so BGRA surfaces go through the swap in draw_and_read.
  r.format = v.surface_config.format;
  return r;
}

ChainResult<std::vector<uint8_t>> composite_gi_offscreen(Viewer& v) {
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  auto r = viewer_composite_request(v, v.effects->gbuffer.depth_view.get(), first_enabled_output(v),
                                    v.surface_config.width, v.surface_config.height, composite_far(v));
  if (!r) return r.error();
  return composite_offscreen_readback(*r);
}

ChainResult<std::vector<uint8_t>> run_gi_composite_capture(Viewer& v) {
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  if (!v.gi_baseline.output.view) return ErrorChain("GI output unavailable");
  // Sizes are raised to at least 1, so a zero-sized surface does not trip the size check.
  auto r = viewer_composite_request(v, v.effects->gbuffer.depth_view.get(), v.gi_baseline.output.view.get(),
                                    std::max(v.surface_config.width, 1u), std::max(v.surface_config.height, 1u),
                                    composite_far(v));
  if (!r) return r.error();
  return composite_offscreen_readback(*r);
}

// Composites any colour view at the request's size and far plane and writes the result to folder /
// file_name. The effects come from the request, not from the viewer.
ChainResult<void> run_gi_composite_with_params(const GiCompositeFileRequest& req, Viewer& v, WGPUTextureView color,
                                               const std::string& file_name) {
  if (!req.effects) return ErrorChain(kGiManagerUnavailable);
  auto r = viewer_composite_request(v, req.effects->gbuffer.depth_view.get(), color, req.width, req.height, req.far);
  if (!r) return r.error();
  auto px = composite_offscreen_readback(*r);
  if (!px) return px.error();
  return write_png_rgba8((req.folder / file_name).string(), *px, req.width, req.height, PngCompression::Default,
                         PngFilter::Adaptive);
}

}  // namespace mervane::viewer
