/*
 * Turns cloud setting names into enums, builds procedural byte images, and owns the cloud
 * overlay's GPU state. CloudRenderer::create makes the uniform buffer, three bind group layouts, a
 * quad, samplers and the pipeline, then calls ensure_resources, which uploads a 3D noise texture,
 * a 2D shape texture and two fallback cube maps and builds bind groups over them. refresh_uniforms
 * packs the CPU settings into uniforms, write_uniforms uploads them, and record draws the quad
 * into a target. A settings edit needs refresh_uniforms and then write_uniforms before the next
 * record to be seen.
 */
#include "scene/clouds.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "scene/feature_pipeline.hpp"
#include "scene/scene.hpp"

namespace mervane::scene {

// Exact, case-sensitive matches only; any other text gives nullopt.
std::optional<QualityLevel> parse_quality(std::string_view name) {
  if (name == "low") return QualityLevel::Low;
  if (name == "medium") return QualityLevel::Medium;
  if (name == "high") return QualityLevel::High;
  if (name == "ultra") return QualityLevel::Ultra;
  return std::nullopt;
}

// Same exact-match rule; the names match the preset names apply_preset accepts for shadows, apart
// from its extra aliases.
std::optional<CloudAnimationPreset> parse_cloud_animation_preset(std::string_view name) {
  if (name == "static") return CloudAnimationPreset::Static;
  if (name == "gentle") return CloudAnimationPreset::Gentle;
  if (name == "moderate") return CloudAnimationPreset::Moderate;
  if (name == "stormy") return CloudAnimationPreset::Stormy;
  return std::nullopt;
}

std::optional<CloudRenderMode> parse_cloud_render_mode(std::string_view name) {
  if (name == "billboard") return CloudRenderMode::Billboard;
  if (name == "volumetric") return CloudRenderMode::Volumetric;
  if (name == "hybrid") return CloudRenderMode::Hybrid;
  return std::nullopt;
}

// Indexed by the preset's enum value, so only values 0 to 3 are valid; a value of 2 gives 0.8.
// refresh_uniforms puts it in the last slot of wind_params.
float animation_speed(CloudAnimationPreset p) {
  constexpr float kSpeed[] = {0.0f, 0.3f, 0.8f, 2.0f};
  return kSpeed[size_t(p)];
}

// Same indexing as animation_speed; a value of 3 gives 1.2.
float preset_wind_strength(CloudAnimationPreset p) {
  constexpr float kStrength[] = {0.0f, 0.2f, 0.5f, 1.2f};
  return kStrength[size_t(p)];
}

// The table is capped at 128, so the two highest levels share one edge: a value of 3 gives
// min(256, 128) = 128. Any edge up to 256 fits the 256-byte rows that write_rows uses.
uint32_t cloud_noise_size(QualityLevel q) {
  constexpr uint32_t kEdge[] = {32, 64, 128, 256};
  return std::min(kEdge[size_t(q)], 128u);
}

// Each row is padded to 256 bytes to match write_rows' pitch (WebGPU needs bytesPerRow to be a
// multiple of 256); only the first n bytes of a row are written and the rest stay 0. At n = 128
// the buffer is 128 * 128 * 256 = 4,194,304 bytes.
std::vector<uint8_t> build_cloud_noise(uint32_t n) {
  std::vector<uint8_t> out(size_t(n) * n * 256, 0);
  for (uint32_t z = 0; z < n; ++z)
    for (uint32_t y = 0; y < n; ++y) {
      uint8_t* row = out.data() + (size_t(z) * n + y) * 256;
      for (uint32_t x = 0; x < n; ++x) {
        const float a = 0.125f * float(x) + 0.175f * float(y) + 0.215f * float(z);
        const float b = 0.05f * float(x) + 0.09f * float(y) + 0.07f * float(z);
        // sin(a) + cos(b) lies in [-2, 2], so this maps into [0, 1]; at x = y = z = 0 it is (0 +
        // 1) * 0.25 + 0.5 = 0.75, stored as 191.
        const float v = (std::sin(a) + std::cos(b)) * 0.25f + 0.5f;
        row[x] = uint8_t(std::clamp(std::clamp(v, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f));
      }
    }
  return out;
}

// 256 one-byte texels fill exactly the 256-byte pitch, so no padding is needed.
std::vector<uint8_t> build_cloud_shape() {
  std::vector<uint8_t> out(256 * 256);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      // Offsets are scaled by 1/128, so r is 0 at the centre, 1 at the edge midpoints and about
      // 1.41 at the corners.
      const float dx = (float(x) - 128.0f) * 0.0078125f, dy = (float(y) - 128.0f) * 0.0078125f;
      const float r = std::sqrt(dx * dx + dy * dy);
      // A ripple of at most 0.2 either way is added to a 1 - r^1.5 falloff: at a corner 1 -
      // 1.41^1.5 is about -0.68, so even the largest ripple stays below 0 and clamps to 0.
      const float v = std::sin(0.1f * float(x)) * 0.1f + std::cos(0.12f * float(y)) * 0.1f + (1.0f - std::pow(r, 1.5f));
      out[y * 256 + x] = uint8_t(std::clamp(std::clamp(v, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f));
    }
  return out;
}

// Six layers of one RGBA texel each, every layer padded to one 256-byte row to match write_rows;
// prefiltered picks the second colour table.
std::vector<uint8_t> build_fallback_cube(bool prefiltered) {
  static constexpr float kIrradiance[6][3] = {{0.62f, 0.72f, 0.92f}, {0.58f, 0.68f, 0.88f}, {0.70f, 0.80f, 0.95f},
                                              {0.64f, 0.74f, 0.90f}, {0.55f, 0.65f, 0.85f}, {0.60f, 0.70f, 0.89f}};
  static constexpr float kPrefiltered[6][3] = {{0.80f, 0.82f, 0.86f}, {0.78f, 0.80f, 0.84f}, {0.82f, 0.84f, 0.88f},
                                               {0.76f, 0.78f, 0.82f}, {0.74f, 0.76f, 0.80f}, {0.83f, 0.85f, 0.89f}};
  const auto& colours = prefiltered ? kPrefiltered : kIrradiance;
  std::vector<uint8_t> out(6 * 256, 0);
  for (size_t layer = 0; layer < 6; ++layer) {
    for (size_t c = 0; c < 3; ++c)
      out[layer * 256 + c] = uint8_t(std::clamp(colours[layer][c], 0.0f, 1.0f) * 255.0f + 0.5f);
    out[layer * 256 + 3] = 255;
  }
  return out;
}

// A zero vector makes inv infinite and NaN input makes it NaN; both fail the test and give (0, 0).
// Otherwise (3, 4) gives (0.6, 0.8).
std::array<float, 2> normalize_or_zero(float x, float y) {
  const float inv = 1.0f / std::sqrt(x * x + y * y);
  if (!(std::isfinite(inv) && inv > 0.0f)) return {0.0f, 0.0f};
  return {x * inv, y * inv};
}

namespace {

constexpr WGPUShaderStage kFs = WGPUShaderStage_Fragment;

// One queue write of rows at a 256-byte pitch into mip 0 of `texture`.
void write_rows(WGPUQueue queue, WGPUTexture texture, const std::vector<uint8_t>& bytes, uint32_t rows_per_image,
                WGPUExtent3D extent) {
  // dst is value-initialised, so the copy goes to mip 0 at origin 0. The bytes must follow the
  // fixed 256-byte row pitch; rows_per_image is n for the 3D noise and 1 for the cube layers.
  WGPUTexelCopyTextureInfo dst{};
  dst.texture = texture;
  dst.aspect = WGPUTextureAspect_All;
  const WGPUTexelCopyBufferLayout layout{.offset = 0, .bytesPerRow = 256, .rowsPerImage = rows_per_image};
  gpu::write_texture(queue, &dst, bytes.data(), bytes.size(), &layout, &extent);
}

// The caller's texture and view are assigned only after both steps succeed, so a failure leaves
// them as they were.
Result<void, std::string> make_cube(WGPUDevice d, WGPUQueue q, const char* label, const char* view_label,
                                    bool prefiltered, gpu::Texture& texture, gpu::TextureView& view) {
  auto t = gpu::create_texture(d, {.label = label, .depth_or_layers = 6, .format = WGPUTextureFormat_RGBA8Unorm,
                                   .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!t) return t.error().message;
  // Extent 1 x 1 x 6: one texel in each of the six layers, read from the start of each 256-byte
  // row.
  write_rows(q, t->get(), build_fallback_cube(prefiltered), 1, {1, 1, 6});
  auto v = gpu::create_view(t->get(), view_label, {.dimension = WGPUTextureViewDimension_Cube, .mip_count = 1,
                                                   .layer_count = 6});
  if (!v) return v.error().message;
  texture = std::move(t).value();
  view = std::move(v).value();
  return {};
}

// One address mode for all three axes and linear filtering at every level.
gpu::SamplerKey linear_sampler(const char* label, WGPUAddressMode address) {
  return {.label = label, .address_u = address, .address_v = address, .address_w = address,
          .mag_filter = WGPUFilterMode_Linear, .min_filter = WGPUFilterMode_Linear,
          .mipmap_filter = WGPUMipmapFilterMode_Linear};
}

}  // namespace

// Steps run in order and each failure returns its message. layout0 is used only for the uniform
// group and the pipeline layout and is not stored on the renderer.
Result<CloudRenderer, std::string> CloudRenderer::create(gpu::PipelineCache& cache, WGPUQueue queue,
                                                         QualityLevel q) {
  WGPUDevice d = cache.device().get();
  CloudRenderer r;
  r.quality = q;
  auto ubo = gpu::create_buffer(d, "cloud_uniform_buffer", sizeof(CloudUniforms),
                                WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error().message;
  r.uniform_buffer = std::move(ubo).value();
  auto layout0 = cache.bind_group_layout({"cloud_bind_group_layout_uniforms",
                                          {{.binding = 0,
                                            .visibility = WGPUShaderStage_Vertex | kFs,
                                            .buffer = WGPUBufferBindingType_Uniform}}});
  // Both texture groups share one shape, texture, filtering sampler, texture, filtering sampler at
  // bindings 0 to 3, and differ only in view dimensions: group 1 takes a 3D and a 2D texture,
  // group 2 two cubes.
  const auto texture_pair = [](WGPUTextureViewDimension dim0, WGPUTextureViewDimension dim2) {
    return std::vector<gpu::LayoutEntry>{
        {.binding = 0, .visibility = kFs, .texture = WGPUTextureSampleType_Float, .view_dimension = dim0},
        {.binding = 1, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering},
        {.binding = 2, .visibility = kFs, .texture = WGPUTextureSampleType_Float, .view_dimension = dim2},
        {.binding = 3, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering}};
  };
  auto layout1 = cache.bind_group_layout(
      {"cloud_bind_group_layout_textures", texture_pair(WGPUTextureViewDimension_3D, WGPUTextureViewDimension_2D)});
  auto layout2 = cache.bind_group_layout(
      {"cloud_bind_group_layout_ibl", texture_pair(WGPUTextureViewDimension_Cube, WGPUTextureViewDimension_Cube)});
  // All three layout requests run before any check; the first failure in the order 0, 1, 2 is the
  // one reported.
  if (!layout0 || !layout1 || !layout2)
    return (!layout0 ? layout0.error() : !layout1 ? layout1.error() : layout2.error()).message;
  r.textures_layout = std::move(layout1).value();
  r.ibl_layout = std::move(layout2).value();

  // A clip-space quad at z = 0 with UVs 0..1 and a +z normal, drawn as triangles 0-1-2 and 2-3-0
  // through 16-bit indices.
  const FeatureVertex quad[4] = {{{-1, -1, 0}, {0, 0}, {0, 0, 1}},
                                 {{1, -1, 0}, {1, 0}, {0, 0, 1}},
                                 {{1, 1, 0}, {1, 1}, {0, 0, 1}},
                                 {{-1, 1, 0}, {0, 1}, {0, 0, 1}}};
  const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
  auto vb = gpu::create_buffer_with_data(d, "cloud_vertex_buffer", quad, sizeof quad,
                                         WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
  if (!vb) return vb.error().message;
  auto ib = gpu::create_buffer_with_data(d, "cloud_index_buffer", indices, sizeof indices,
                                         WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst);
  if (!ib) return ib.error().message;
  r.vertex_buffer = std::move(vb).value();
  r.index_buffer = std::move(ib).value();

  // The density sampler repeats so the noise tiles; the shape and IBL samplers clamp at the edges.
  auto density = cache.sampler(linear_sampler("cloud_density_sampler", WGPUAddressMode_Repeat));
  auto shape = cache.sampler(linear_sampler("cloud_shape_sampler", WGPUAddressMode_ClampToEdge));
  auto ibl = cache.sampler(linear_sampler("cloud_ibl_sampler", WGPUAddressMode_ClampToEdge));
  if (!density || !shape || !ibl) return (!density ? density.error() : !shape ? shape.error() : ibl.error()).message;
  r.density_sampler = std::move(density).value();
  r.shape_sampler = std::move(shape).value();
  r.ibl_sampler = std::move(ibl).value();
  const WGPUBindGroupEntry e0[] = {gpu::buffer_binding(0, r.uniform_buffer.get())};
  auto group0 = gpu::create_bind_group(d, "cloud_bind_group_uniforms", layout0->get(), e0);
  if (!group0) return group0.error().message;
  r.uniforms_bind_group = std::move(group0).value();

  auto module = cache.shader_module({"cloud_shader", feature_shader_source("scene/clouds.overlay.wgsl")});
  if (!module) return module.error().message;
  auto pl = cache.pipeline_layout({"cloud_pipeline_layout", {layout0->get(), r.textures_layout.get(),
                                                             r.ibl_layout.get()}});
  if (!pl) return pl.error().message;
  auto pipeline = cache.render_pipeline({.label = "cloud_render_pipeline",
                                         .layout = pl->get(),
                                         .vertex_module = module->get(),
                                         .vertex_buffers = {feature_vertex_layout()},
                                         .fragment_module = module->get(),
                                         .targets = {{.format = kColorFormat, .blend = blend_over()}}});
  if (!pipeline) return pipeline.error().message;
  r.render_pipeline = std::move(pipeline).value();

  // uniforms are filled before the textures exist and uploaded after them; ready is set only once
  // every step has succeeded.
  r.refresh_uniforms();
  if (auto ok = r.ensure_resources(d, queue); !ok) return ok.error();
  r.write_uniforms(queue);
  r.ready = true;
  return r;
}

// Each resource is rebuilt only when missing or, for the noise, when the quality changed its edge,
// and any rebuild drops the bind group holding the old view so it is remade below. A change from
// level 0 to 1 (32 to 64) remakes the noise; between the two top levels (both 128) nothing is
// remade.
Result<void, std::string> CloudRenderer::ensure_resources(WGPUDevice d, WGPUQueue q) {
  const uint32_t n = cloud_noise_size(quality);
  if (!noise_view || noise_size != n) {
    auto t = gpu::create_texture(d, {.label = "cloud_noise_texture", .width = n, .height = n, .depth_or_layers = n,
                                     .format = WGPUTextureFormat_R8Unorm,
                                     .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding,
                                     .dimension = WGPUTextureDimension_3D});
    if (!t) return t.error().message;
    write_rows(q, t->get(), build_cloud_noise(n), n, {n, n, n});
    auto v = gpu::create_view(t->get(), "cloud_noise_view");
    if (!v) return v.error().message;
    noise_texture = std::move(t).value();
    noise_view = std::move(v).value();
    noise_size = n;
    textures_bind_group = {};
  }
  // The shape texture does not depend on quality, so it is made once.
  if (!shape_view) {
    auto t = gpu::create_texture(d, {.label = "cloud_shape_texture", .width = 256, .height = 256,
                                     .format = WGPUTextureFormat_R8Unorm,
                                     .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
    if (!t) return t.error().message;
    write_rows(q, t->get(), build_cloud_shape(), 256, {256, 256, 1});
    auto v = gpu::create_view(t->get(), "cloud_shape_view");
    if (!v) return v.error().message;
    shape_texture = std::move(t).value();
    shape_view = std::move(v).value();
    textures_bind_group = {};
  }
  // Both cubes are built into locals and swapped in together, so a failure on the second leaves
  // the existing pair untouched.
  if (!ibl_irradiance_view || !ibl_prefilter_view) {
    gpu::Texture irr, pre;
    gpu::TextureView irr_view, pre_view;
    if (auto ok = make_cube(d, q, "cloud_ibl_irradiance", "cloud_ibl_irradiance_view", false, irr, irr_view); !ok)
      return ok;
    if (auto ok = make_cube(d, q, "cloud_ibl_prefilter", "cloud_ibl_prefilter_view", true, pre, pre_view); !ok)
      return ok;
    ibl_irradiance_texture = std::move(irr);
    ibl_irradiance_view = std::move(irr_view);
    ibl_prefilter_texture = std::move(pre);
    ibl_prefilter_view = std::move(pre_view);
    ibl_bind_group = {};
  }
  // Groups come after the textures above, since a group keeps the views it was built with.
  if (!textures_bind_group) {
    if (!noise_view) return std::string("Noise texture missing");
    if (!shape_view) return std::string("Shape texture missing");
    const WGPUBindGroupEntry e[] = {gpu::view_binding(0, noise_view.get()),
                                    gpu::sampler_binding(1, density_sampler.get()),
                                    gpu::view_binding(2, shape_view.get()),
                                    gpu::sampler_binding(3, shape_sampler.get())};
    auto g = gpu::create_bind_group(d, "cloud_bind_group_textures", textures_layout.get(), e);
    if (!g) return g.error().message;
    textures_bind_group = std::move(g).value();
  }
  // Both cube views are read through the same IBL sampler.
  if (!ibl_bind_group) {
    if (!ibl_irradiance_view) return std::string("IBL irradiance view missing");
    if (!ibl_prefilter_view) return std::string("IBL prefilter view missing");
    const WGPUBindGroupEntry e[] = {gpu::view_binding(0, ibl_irradiance_view.get()),
                                    gpu::sampler_binding(1, ibl_sampler.get()),
                                    gpu::view_binding(2, ibl_prefilter_view.get()),
                                    gpu::sampler_binding(3, ibl_sampler.get())};
    auto g = gpu::create_bind_group(d, "cloud_bind_group_ibl", ibl_layout.get(), e);
    if (!g) return g.error().message;
    ibl_bind_group = std::move(g).value();
  }
  return {};
}

// Packs the CPU settings into four vec4 rows and two spare w slots. Quality picks a row by enum
// value: a value of 1 gives 32 max steps, step size 8 and billboard threshold 100. Only the w
// components of sun_direction and sky_params are written here. Nothing reaches the GPU until
// write_uniforms.
void CloudRenderer::refresh_uniforms() {
  struct QualityRow {
    float max_steps, step_size, billboard_threshold;
  };
  constexpr QualityRow kRows[] = {{16, 12.0f, 50.0f}, {32, 8.0f, 100.0f}, {64, 5.0f, 200.0f}, {128, 3.5f, 500.0f}};
  const QualityRow& row = kRows[size_t(quality)];
  const auto set = [](float* dst, float a, float b, float c, float d) {
    dst[0] = a, dst[1] = b, dst[2] = c, dst[3] = d;
  };
  set(uniforms.cloud_params, coverage, scale, height, fade_distance);
  set(uniforms.wind_params, wind_dir[0], wind_dir[1], wind_strength, animation_speed(animation_preset));
  set(uniforms.scattering_params, scatter_strength, absorption, phase_g, ambient);
  set(uniforms.render_params, row.max_steps, row.step_size, row.billboard_threshold, float(render_mode));
  uniforms.sun_direction[3] = density;
  uniforms.sky_params[3] = sun_intensity;
}

// Uploads the whole struct at offset 0, so it belongs after refresh_uniforms.
void CloudRenderer::write_uniforms(WGPUQueue queue) const {
  gpu::write_buffer(queue, uniform_buffer.get(), 0, &uniforms, sizeof uniforms);
}

// The pass is begun and ended even when nothing is drawn. Drawing happens only when ready and both
// texture groups exist; index_count indices from the start of the 16-bit index buffer are drawn as
// one instance.
void CloudRenderer::record(WGPUCommandEncoder encoder, WGPUTextureView target) const {
  gpu::RenderPassEncoder encoded = gpu::begin_color_pass(encoder, target, "scene-clouds-pass", std::nullopt);
  WGPURenderPassEncoder pass = encoded.get();
  if (ready && textures_bind_group && ibl_bind_group) {
    wgpuRenderPassEncoderSetPipeline(pass, render_pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass, 0, uniforms_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetBindGroup(pass, 1, textures_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetBindGroup(pass, 2, ibl_bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetIndexBuffer(pass, index_buffer.get(), WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderDrawIndexed(pass, index_count, 1, 0, 0, 0);
  }
  wgpuRenderPassEncoderEnd(pass);
}

}  // namespace mervane::scene
