/*
 * Supplies the pieces of a mesh-camera frame drawn one sample position at a time: the adapter
 * test, the per-count sample offsets, a projection shifted by one offset, the layered targets each
 * sample pass draws into, and the pass that averages them. A caller tests draws_samples_apart,
 * makes the layers with make_sample_layers, draws layer i with offset_projection of
 * standard_sample_offsets(count)[i], then records record_sample_resolve into the same encoder. The
 * resolve's shader, layouts and pipeline come from the pipeline cache; its views and bind group
 * are made again on each call.
 */
#include "terrain/renderer/sample_passes.hpp"

#include "gpu/bind_entries.hpp"
#include "gpu/error.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"

namespace mervane::terrain {
namespace {

using Offset = std::array<float, 2>;

// Positions in sixteenths of a pixel from its top-left corner.
constexpr Offset from_corner(int x, int y) { return {(x - 8) / 16.0f, (y - 8) / 16.0f}; }

// Each entry is in pixels from the centre, e.g. from_corner(12, 12) is (0.25, 0.25), a quarter
// pixel right and down; the arrays are static, so the spans handed out stay valid.
constexpr std::array<Offset, 2> kTwo{from_corner(12, 12), from_corner(4, 4)};
constexpr std::array<Offset, 4> kFour{from_corner(6, 2), from_corner(14, 6), from_corner(2, 10), from_corner(10, 14)};
constexpr std::array<Offset, 8> kEight{from_corner(9, 5),  from_corner(7, 11), from_corner(13, 9), from_corner(5, 3),
                                       from_corner(3, 13), from_corner(1, 7),  from_corner(11, 15), from_corner(15, 1)};
constexpr std::array<Offset, 16> kSixteen{
    from_corner(9, 9),  from_corner(7, 5),  from_corner(5, 10), from_corner(12, 7),
    from_corner(3, 6),  from_corner(10, 13), from_corner(13, 11), from_corner(11, 3),
    from_corner(6, 14), from_corner(8, 1),  from_corner(4, 2),  from_corner(2, 12),
    from_corner(0, 8),  from_corner(15, 4), from_corner(14, 15), from_corner(1, 0)};

// Indexed by kind: 0 is the colour layer, and 1 to 3 are the AOV layers, made only when AOVs are
// requested.
constexpr const char* kLayerLabels[] = {"terrain.sample_layers.colour", "terrain.sample_layers.albedo",
                                        "terrain.sample_layers.normal", "terrain.sample_layers.depth"};

// Four fragment-visible, unfilterable-float 2-D array textures at bindings 0 to 3, matching the
// four whole-texture views record_sample_resolve binds.
gpu::BindGroupLayoutKey resolve_layout_key() {
  gpu::BindGroupLayoutKey key{"terrain.sample_resolve.bind_group_layout", {}};
  for (uint32_t i = 0; i < 4; ++i)
    key.entries.push_back({.binding = i,
                           .visibility = WGPUShaderStage_Fragment,
                           .texture = WGPUTextureSampleType_UnfilterableFloat,
                           .view_dimension = WGPUTextureViewDimension_2DArray});
  return key;
}

}  // namespace

// The adapter info's strings are released before returning, so only the adapter type outlives the
// query.
bool draws_samples_apart(WGPUAdapter adapter) {
  WGPUAdapterInfo info{};
  wgpuAdapterGetInfo(adapter, &info);
  const bool cpu = info.adapterType == WGPUAdapterType_CPU;
  wgpuAdapterInfoFreeMembers(info);
  return cpu;
}

// Counts other than 2, 4, 8 and 16 (1 or 3, say) give an empty span, so callers must check the
// size before indexing.
std::span<const Offset> standard_sample_offsets(uint32_t count) {
  switch (count) {
    case 2: return kTwo;
    case 4: return kFour;
    case 8: return kEight;
    case 16: return kSixteen;
    default: return {};
  }
}

// Adds a multiple of row 3 (clip w) to rows 0 and 1, so after the divide by w every point moves by
// the same NDC amount whatever its depth. A pixel spans 2/width in NDC: at width 800, offset x
// 0.25 gives sx = -0.000625, which brings the point a quarter pixel right of a centre onto it.
Mat4 offset_projection(const Mat4& proj, Offset offset, uint32_t width, uint32_t height) {
  // Normalised x runs right and y up; pixel rows run down.
  const float sx = -2.0f * offset[0] / static_cast<float>(width);
  // The sign differs from sx because pixel rows run down while NDC y runs up.
  const float sy = 2.0f * offset[1] / static_cast<float>(height);
  Mat4 out = proj;
  for (int c = 0; c < 4; ++c) {
    at(out, 0, c) += sx * at(proj, 3, c);
    at(out, 1, c) += sy * at(proj, 3, c);
  }
  return out;
}

// Each kind is one array texture with `count` layers; views[i] gathers layer i's view of every
// kind in the order colour, albedo, normal, depth.
Result<SampleLayers, std::string> make_sample_layers(WGPUDevice device, WGPUTextureFormat colour_format,
                                                     WGPUTextureFormat aov_format, uint32_t width, uint32_t height,
                                                     uint32_t count, bool aov) {
  SampleLayers layers;
  layers.count = count;
  // Sized first so each views[i] exists before the kind loop appends to it.
  layers.views.resize(count);
  const size_t kinds = aov ? 4 : 1;
  for (size_t k = 0; k < kinds; ++k) {
    // Both render attachment, for the sample passes, and texture binding, for the resolve's reads.
    auto tex = gpu::create_texture(
        device, {.label = kLayerLabels[k], .width = width, .height = height, .depth_or_layers = count,
                 .format = k == 0 ? colour_format : aov_format,
                 .usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding});
    if (!tex) return tex.error().message;
    for (uint32_t i = 0; i < count; ++i) {
      auto view = gpu::create_view(tex->get(), kLayerLabels[k],
                                   {.dimension = WGPUTextureViewDimension_2D, .base_layer = i, .layer_count = 1});
      if (!view) return view.error().message;
      layers.views[i].push_back(std::move(view).value());
    }
    layers.textures.push_back(std::move(tex).value());
  }
  return layers;
}

Result<void, std::string> record_sample_resolve(gpu::PipelineCache& cache, WGPUDevice device, WGPUCommandEncoder encoder,
                                                const SampleLayers& layers, std::span<const WGPUTextureView> targets,
                                                WGPUTextureFormat colour_format, WGPUTextureFormat aov_format) {
  // The layers hold either one texture (colour) or four (colour and three AOVs), so four means
  // AOVs.
  const bool aov = layers.textures.size() == 4;
  // One target per layer texture: one without AOVs, four with them.
  if (targets.size() != layers.textures.size()) return std::string("sample resolve: targets do not match the layers");
  auto module = cache.shader_module(
      {"terrain.sample_resolve.shader", std::string(shaders::source("terrain/sample_resolve.wgsl"))});
  if (!module) return module.error().message;
  auto group_layout = cache.bind_group_layout(resolve_layout_key());
  if (!group_layout) return group_layout.error().message;
  auto layout = cache.pipeline_layout({"terrain.sample_resolve.pipeline_layout", {group_layout->get()}});
  if (!layout) return layout.error().message;
  std::vector<gpu::ColorTarget> formats{{.format = colour_format}};
  // Target order must match the layer order: colour first, then albedo, normal and depth.
  if (aov)
    for (int i = 0; i < 3; ++i) formats.push_back({.format = aov_format});
  auto pipeline = cache.render_pipeline({.label = "terrain.sample_resolve.pipeline",
                                         .layout = layout->get(),
                                         .vertex_module = module->get(),
                                         .fragment_module = module->get(),
                                         .fragment_entry = aov ? "fs_colour_aov" : "fs_colour",
                                         .targets = std::move(formats)});
  if (!pipeline) return pipeline.error().message;

  // Without AOVs the colour layers stand in for the three bindings fs_colour leaves unread.
  std::vector<gpu::TextureView> whole;
  // The layout always has four bindings, so without AOVs all four views are of the colour texture
  // (index 0); each view covers every layer of its texture.
  for (size_t k = 0; k < 4; ++k) {
    auto view = gpu::create_view(layers.textures[aov ? k : 0].get(), "terrain.sample_layers",
                                 {.dimension = WGPUTextureViewDimension_2DArray});
    if (!view) return view.error().message;
    whole.push_back(std::move(view).value());
  }
  const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, whole[0].get()), gpu::view_binding(1, whole[1].get()),
                                        gpu::view_binding(2, whole[2].get()), gpu::view_binding(3, whole[3].get())};
  auto group = gpu::create_bind_group(device, "terrain.sample_resolve.bind_group",
                                      group_layout->get(), entries);
  if (!group) return group.error().message;

  // Every target is cleared and then stored; the draw covers the target, so the clear value does
  // not show.
  std::vector<WGPURenderPassColorAttachment> attachments;
  for (WGPUTextureView target : targets) {
    WGPURenderPassColorAttachment a{};
    a.view = target;
    a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    a.loadOp = WGPULoadOp_Clear;
    a.storeOp = WGPUStoreOp_Store;
    attachments.push_back(a);
  }
  WGPURenderPassDescriptor desc{};
  desc.label = gpu::sv("terrain.sample_resolve");
  desc.colorAttachmentCount = attachments.size();
  desc.colorAttachments = attachments.data();
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &desc));
  wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline->get());
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group->get(), 0, nullptr);
  // Three vertices, one instance and no vertex buffer: the resolve shader derives its triangle
  // from the vertex index.
  wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
  return {};
}

}  // namespace mervane::terrain
