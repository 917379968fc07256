/*
 * Records the terrain's shadow depth for one frame and assembles group 3 of the terrain shader.
 * record_terrain_shadows first brings the cascade maps and the moment pass in line with the
 * parameters (resolution, technique, biases, splits), and does so even when shadows are disabled,
 * in which case it returns an empty ShadowFrame. When shadows are enabled it builds one
 * orthographic light camera over the terrain box, writes the cascade uniforms, draws a
 * height-displaced grid into layer 0, copies that layer into the other cascades, binds the maps
 * and, for moment techniques, records the moment pass.
 */
#include "terrain/renderer/shadow_pass.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "camera/camera.hpp"
#include "camera/matrix.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/names.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shadows/moment_pass.hpp"
#include "terrain/renderer/frame_uniforms.hpp"
#include "terrain/renderer/renderer.hpp"
#include "util/format.hpp"
#include "util/log.hpp"

namespace mervane::terrain {
namespace {

constexpr const char* kTarget = "terrain.shadow";
// The numeric technique codes stored in the uniforms and in TerrainRenderer::shadow_technique; PCF
// takes its value from kFallbackShadowTechnique.
constexpr uint32_t kHard = 0, kPcf = kFallbackShadowTechnique, kPcss = 2, kVsm = 3, kEvsm = 4, kMsm = 5;

// The techniques that need moment maps and the moment generation pass.
bool is_moment_technique(uint32_t t) { return t == kVsm || t == kEvsm || t == kMsm; }

// Any code other than VSM and EVSM names MSM, so it is meant only for codes that pass
// is_moment_technique.
const char* moment_technique_name(uint32_t t) {
  return t == kVsm ? "VSM" : t == kEvsm ? "EVSM" : "MSM";
}

struct LightFrame {
  Mat4 view{};
  Mat4 view_proj{};
  Mat4 projection{};
  float width = 0.0f;  // of the orthographic box
};

// An orthographic light camera around the terrain box [-s/2, s/2]^2 x [0, z].
LightFrame light_frame(const std::array<float, 3>& towards_light, float s, float z) {
  using namespace camera;
  const Vec3 l{towards_light[0], towards_light[1], towards_light[2]};
  const float len = vlength(l);
  // d is the direction the light travels; a zero or non-finite length falls back to straight down.
  const Vec3 d = (len > 0.0f && std::isfinite(len)) ? vscale(l, -1.0f / len) : Vec3{0.0f, 0.0f, -1.0f};
  const Vec3 centre{0.0f, 0.0f, z * 0.5f};
  const float dist = 2.0f * std::sqrt(z * z + 2.0f * s * s);
  const Vec3 eye = vsub(centre, vscale(d, dist));
  // Near-vertical light swaps the up vector to +y, because +z would be almost parallel to d and
  // leave the look-at basis degenerate.
  const Vec3 up = std::fabs(d.z) > 0.99f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{0.0f, 0.0f, 1.0f};
  LightFrame f;
  f.view = view_matrix_look_at_pole_safe(eye, centre, up);

  const float half = s * 0.5f;
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  // The eight box corners are taken into light view space, and their per-axis minimum and maximum
  // bound the orthographic box.
  for (float x : {-half, half})
    for (float y : {-half, half})
      for (float h : {0.0f, z})
        for (int row = 0; row < 3; ++row) {
          const float v = at(f.view, row, 0) * x + at(f.view, row, 1) * y + at(f.view, row, 2) * h +
                          at(f.view, row, 3);
          lo[row] = std::min(lo[row], v);
          hi[row] = std::max(hi[row], v);
        }
  // The sides grow by 0.3*s, and depth by a further 0.1*s beyond that, so near and far sit 0.4*s
  // outside the corners.
  const float pad = 0.3f * s;
  const float left = lo[0] - pad, right = hi[0] + pad, bottom = lo[1] - pad, top = hi[1] + pad;
  // View space looks down -z, so the largest view z (hi[2]) is the nearest point and gives the
  // near distance.
  const float near = -(hi[2] + pad) - 0.1f * s, far = -(lo[2] - pad) + 0.1f * s;
  Mat4& p = f.projection;
  p = {};
  at(p, 0, 0) = 2.0f / (right - left);
  at(p, 1, 1) = 2.0f / (top - bottom);
  // Maps view z = -near to depth 0 and z = -far to depth 1: at -far, (-far + near)/(near - far) =
  // 1.
  at(p, 2, 2) = 1.0f / (near - far);
  at(p, 0, 3) = -(right + left) / (right - left);
  at(p, 1, 3) = -(top + bottom) / (top - bottom);
  at(p, 2, 3) = near / (near - far);
  at(p, 3, 3) = 1.0f;
  f.view_proj = mat4_mul(p, f.view);
  // The box width is used as the world width of the shadow map for each cascade's texel size.
  f.width = right - left;
  return f;
}

// Formats splits for the log, e.g. "[0.1, 50, 200]".
std::string split_list(const std::vector<float>& splits) {
  std::string out = "[";
  for (size_t i = 0; i < splits.size(); ++i) out += (i ? ", " : "") + fmt::short_f32(splits[i]);
  return out + "]";
}

// A 2-D array view of only the first `layers` layers at mip 0, so the shader sees just this
// frame's cascades.
Result<gpu::TextureView, std::string> array_view(WGPUTexture texture, const char* label, uint32_t layers) {
  auto v = gpu::create_view(texture, label,
                            {.dimension = WGPUTextureViewDimension_2DArray, .mip_count = 1, .layer_count = layers});
  if (!v) return v.error().message;
  return std::move(v).value();
}

}  // namespace

// Gives each grid point one vertex id: its id as a corner of quad (min(x, q-1), min(y, q-1)) when
// ids are numbered six per quad. For side 3 (q = 2), point (2, 1) is corner 1 of quad 3, so 19,
// and (2, 2) is corner 4 of quad 3, so 22. Side 1 gives no indices.
std::vector<uint32_t> shadow_grid_indices(uint32_t side) {
  const uint32_t q = side - 1;  // quads per row
  // Grid point (x, y) as the corner of quad (min(x, q - 1), min(y, q - 1)):
  // vertex 0 of its first triangle at offset (0, 0), 1 at (1, 0), 2 at (0, 1),
  // and vertex 1 of its second triangle (number 4) at (1, 1).
  auto index = [q](uint32_t x, uint32_t y) {
    const uint32_t qx = std::min(x, q - 1), qy = std::min(y, q - 1);
    const uint32_t corner = x > qx ? (y > qy ? 4u : 1u) : (y > qy ? 2u : 0u);
    return 6u * (qy * q + qx) + corner;
  };
  // Two triangles per quad, (0,0)(1,0)(0,1) and (1,0)(1,1)(0,1); this order fixes the corner
  // numbers 0, 1, 2 and 4 used by index.
  static constexpr uint32_t kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<uint32_t> out;
  out.reserve(size_t{6} * q * q);
  for (uint32_t y = 0; y < q; ++y)
    for (uint32_t x = 0; x < q; ++x)
      for (const auto& c : kCorners) out.push_back(index(x + c[0], y + c[1]));
  return out;
}

// Matches the whole name, ignoring case, so "pcss" and "PCSS" both give 2; anything else gives
// nullopt.
std::optional<uint32_t> shadow_technique_code(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::pair<std::string_view, uint32_t> kNames[] = {
      {"HARD", kHard}, {"PCF", kPcf}, {"PCSS", kPcss}, {"VSM", kVsm}, {"EVSM", kEvsm}, {"MSM", kMsm}};
  for (const auto& [name, value] : kNames)
    if (upper == name) return value;
  return std::nullopt;
}

// Unknown names do not fail the frame: they warn and use PCF.
uint32_t shadow_technique_from_text(std::string_view text) {
  if (auto code = shadow_technique_code(text)) return *code;
  log::warn(kTarget, "Unknown shadow technique '", text, "', defaulting to PCF");
  return kPcf;
}

// Returns count + 1 boundaries, from near to the clamped shadow distance. Fixed splits at 50, 200,
// 800 and 3000 are used while they increase; the rest fill evenly. Count 6 with a shadow distance
// of 5000 gives near, 50, 200, 800, 3000, 4000, 5000.
std::vector<float> shadow_cascade_splits(uint32_t count, float near, float far, float max_distance) {
  // fmin/fmax drop a NaN operand: a NaN far gives max_distance, a NaN result near.
  const float shadow_far = std::fmax(std::fmin(max_distance, far), near);
  std::vector<float> splits{near};
  const float fixed[] = {50.0f, 200.0f, 800.0f, 3000.0f};
  for (uint32_t i = 0; i + 1 < count && i < 4; ++i) {
    const float v = std::min(fixed[i], shadow_far);
    if (v > splits.back()) splits.push_back(v);
  }
  while (splits.size() < count) {
    // k is the number of intervals still to place, so the remaining distance is split evenly among
    // them.
    const float k = static_cast<float>(count + 1 - splits.size());
    splits.push_back(std::min(splits.back() + (shadow_far - splits.back()) / k, shadow_far));
  }
  splits.push_back(shadow_far);
  return splits;
}

Result<ShadowFrame, std::string> record_terrain_shadows(TerrainRenderer& r, WGPUCommandEncoder encoder,
                                                        const TerrainRenderParams& params,
                                                        WGPUTextureView height_view) {
  const ShadowsSection& sh = params.shadows;
  shadows::CsmRenderer& csm = r.csm;
  WGPUDevice device = r.device.get();
  WGPUQueue queue = r.queue.get();

  // The maps follow shadows.resolution (checked by the caller).
  if (sh.resolution != csm.config.shadow_map_size) {
    shadows::CsmConfig config = csm.config;
    config.shadow_map_size = sh.resolution;
    // Maps are sized for every layer, so a later frame asking for more cascades still finds them.
    config.cascade_count = static_cast<uint32_t>(csm.cascade_views.size());  // every layer, not this frame's count
    auto fresh = shadows::create_csm_resources(*r.cache, config);
    if (!fresh) return fresh.error();
    fresh->uniforms = csm.uniforms;
    csm = std::move(fresh).value();
    log::info(kTarget, "Recreated shadow maps at ", sh.resolution, "x", sh.resolution);
  }

  // Clamped to between 1 and the number of layers: 0 cascades gives 1, and 8 with 4 layers gives
  // 4.
  const uint32_t n = std::min<uint32_t>(std::max<uint32_t>(sh.cascades, 1),
                                        static_cast<uint32_t>(csm.cascade_views.size()));
  const std::vector<float> splits = shadow_cascade_splits(n, params.clip[0], params.clip[1], sh.max_distance);
  shadows::CsmConfig& config = csm.config;
  config.cascade_splits = splits;
  config.cascade_count = n;
  config.max_shadow_distance = splits.back();
  config.depth_bias = finite_or_zero(sh.depth_bias);
  config.slope_bias = finite_or_zero(sh.slope_scale_bias);
  config.peter_panning_offset = finite_or_zero(sh.normal_bias);
  r.pcss_light_radius = std::fmax(finite_or_zero(sh.pcss_light_radius), 0.0f);

  const uint32_t technique = shadow_technique_from_text(sh.technique);
  shadows::CsmUniforms& u = csm.uniforms;
  u.technique = technique;
  r.shadow_technique = technique;
  // The moment pass is made on the first frame of a moment technique and dropped on the first
  // frame of any other.
  if (is_moment_technique(technique)) {
    if (!r.moment_pass) {
      auto pass = shadows::create_moment_pass(*r.cache);
      if (!pass) return pass.error();
      r.moment_pass = std::move(pass).value();
      log::info(kTarget, "Created moment generation pass for technique: ", moment_technique_name(technique));
    }
  } else if (r.moment_pass) {
    r.moment_pass.reset();
    log::info(kTarget, "Removed moment generation pass");
  }
  // Hard uses a 1-tap kernel, PCSS 5 and every other technique 3.
  config.pcf_kernel_size = technique == kHard ? 1 : technique == kPcss ? 5 : 3;
  const float softness = finite_or_zero(sh.softness);
  // The PCSS light radius is raised to at least 0.5 here, while r.pcss_light_radius keeps the
  // unraised value.
  u.technique_params = {softness * 10.0f, softness * 20.0f, 0.0005f, std::fmax(r.pcss_light_radius, 0.5f)};

  log::info(kTarget, "Shadow CLI params: enabled=", fmt::boolean(sh.enabled), ", technique=", sh.technique,
            " (id=", technique, "), cascades=", sh.cascades, ", resolution=", sh.resolution,
            ", max_dist=", fmt::fixed(sh.max_distance, 0), ", pcss_radius=", fmt::fixed(r.pcss_light_radius, 4));
  log::info(kTarget, "Shadow bias: depth=", fmt::fixed(sh.depth_bias, 6), ", slope=", fmt::fixed(sh.slope_scale_bias, 6),
            ", normal=", fmt::fixed(sh.normal_bias, 6), ", softness=", fmt::fixed(sh.softness, 4),
            ", splits=", split_list(splits));
  // Everything above has already been applied, so turning shadows off still leaves the renderer
  // matching the parameters.
  if (!sh.enabled) return ShadowFrame{};

  // The light camera, in the frame the terrain shader projects its shadow
  // positions in: the same horizontal span as the drawn terrain.
  const float span = terrain_spacing(params);
  // The drawn relief: z_scale per unit of height over the height range.
  const float z = params.z_scale * (params.clamp.height_range[1] - params.clamp.height_range[0]);
  // Example for z: z_scale 2 over a height range of [100, 300] gives a relief of 400.
  const LightFrame light = light_frame(params.light.direction, span, z);
  const std::array<float, 3>& dir = params.light.direction;
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // Uses the same negated, normalised direction and straight-down fallback as light_frame's d.
  u.light_direction = len > 0.0f ? shadows::Vec4f{-dir[0] / len, -dir[1] / len, -dir[2] / len, 0.0f}
                                 : shadows::Vec4f{0.0f, 0.0f, -1.0f, 0.0f};
  u.light_view = light.view;
  // Only the first n cascades are rewritten; all of them share the one light camera and differ
  // only in their distance range.
  for (uint32_t i = 0; i < n; ++i) {
    shadows::ShadowCascade& c = u.cascades[i];
    c.light_projection = light.projection;
    c.light_view_proj = light.view_proj;
    c.near_distance = splits[i];
    c.far_distance = splits[i + 1];
    // For example, a box width of 260 over a 2048 map gives texels about 0.127 wide.
    c.texel_size = light.width / static_cast<float>(config.shadow_map_size);
    c.padding = 0.0f;
  }
  u.cascade_count = n;
  u.pcf_kernel_size = config.pcf_kernel_size;
  u.depth_bias = config.depth_bias;
  u.slope_bias = config.slope_bias;
  u.peter_panning_offset = config.peter_panning_offset;
  u.debug_mode = config.debug_mode;
  u.shadow_map_size = static_cast<float>(config.shadow_map_size);
  // The shader warps depth with the exponent the moment pass uses.
  u.evsm_positive_exp = shadows::clamp_evsm_positive_exponent(u.evsm_positive_exp);
  gpu::write_buffer(queue, csm.uniform_buffer.get(), 0, &u, sizeof(u));

  // Every cascade shares one light projection, so its depth map is the
  // same: drawn once into layer 0, copied into the others.
  ShadowPassUniforms pass_u;
  pass_u.light_view_proj = light.view_proj;
  pass_u.terrain_params = {span, z, params.clamp.height_range[0], params.clamp.height_range[1]};
  pass_u.grid_params = {static_cast<float>(kShadowGridSide), 0.0f, 0.0f, 0.0f};
  pass_u.height_curve = {height_curve_code(params.height_curve_mode),
                         std::clamp(params.height_curve_strength, 0.0f, 1.0f),
                         std::fmax(params.height_curve_power, 0.01f), 0.0f};
  // Six indices per quad of the grid, the length shadow_grid_indices returns for kShadowGridSide.
  constexpr uint32_t kGridVertices = (kShadowGridSide - 1) * (kShadowGridSide - 1) * 6;
  // The grid never changes, so its index buffer is built by the first shadowed frame and kept on
  // the renderer.
  if (!r.shadow_grid_indices) {
    const std::vector<uint32_t> indices = shadow_grid_indices(kShadowGridSide);
    auto made = gpu::create_buffer_with_data(device, "terrain.shadow.grid_indices", indices.data(),
                                             indices.size() * sizeof(uint32_t), WGPUBufferUsage_Index);
    if (!made) return made.error().message;
    r.shadow_grid_indices = std::move(made).value();
  }
  {
    const std::string prefix = "terrain.shadow.cascade_0";
    gpu::write_buffer(queue, r.shadow_pass_uniforms.get(), 0, &pass_u, sizeof(pass_u));
    // Made on each frame, because the height view is the frame's; the height map is read through
    // the non-filtering ao_debug_sampler.
    const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, r.shadow_pass_uniforms.get()),
                                          gpu::view_binding(1, height_view),
                                          gpu::sampler_binding(2, r.ao_debug_sampler.get())};
    auto group = gpu::create_bind_group(device, prefix + ".bind_group", r.shadow_depth_bind_group_layout.get(),
                                        entries);
    if (!group) return group.error().message;
    WGPURenderPassDepthStencilAttachment depth{};
    depth.view = csm.cascade_views[0].get();
    depth.depthLoadOp = WGPULoadOp_Clear;
    depth.depthStoreOp = WGPUStoreOp_Store;
    // Cleared to 1, the far plane of light_frame's projection, so any drawn terrain passes the
    // depth test.
    depth.depthClearValue = 1.0f;
    const std::string pass_label = prefix + ".pass";
    WGPURenderPassDescriptor desc{};
    desc.label = gpu::sv(pass_label);
    desc.depthStencilAttachment = &depth;
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &desc));
    wgpuRenderPassEncoderSetPipeline(pass.get(), r.shadow_depth_pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group->get(), 0, nullptr);
    wgpuRenderPassEncoderSetIndexBuffer(pass.get(), r.shadow_grid_indices.get(), WGPUIndexFormat_Uint32, 0,
                                        WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderDrawIndexed(pass.get(), kGridVertices, 1, 0, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
  }
  // Copies mip 0 of layer 0 into layers 1 to n-1; the layers run along the copy origin's z.
  for (uint32_t i = 1; i < n; ++i) {
    WGPUTexelCopyTextureInfo from{};
    from.texture = csm.shadow_maps.get();
    from.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyTextureInfo to = from;
    to.origin = {0, 0, i};
    const WGPUExtent3D extent{config.shadow_map_size, config.shadow_map_size, 1};
    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &extent);
  }

  // Group 3 of the terrain shader.
  gpu::write_buffer(queue, r.shadow_csm_storage.get(), 0, &u, sizeof(u));
  auto full_view = array_view(csm.shadow_maps.get(), "csm_full_shadow_view", n);
  if (!full_view) return full_view.error();
  gpu::TextureView moment_view;
  if (csm.moment_maps) {
    auto v = array_view(csm.moment_maps.get(), "csm_moment_texture_view", n);
    if (!v) return v.error();
    moment_view = std::move(v).value();
  }
  const WGPUBindGroupEntry group3[] = {
      gpu::buffer_binding(0, r.shadow_csm_storage.get()), gpu::view_binding(1, full_view->get()),
      gpu::sampler_binding(2, csm.shadow_sampler.get()),
      gpu::view_binding(3, moment_view ? moment_view.get() : r.noop_shadow.moment_view.get()),
      gpu::sampler_binding(4, r.noop_shadow.moment_sampler.get())};
  auto main_group = gpu::create_bind_group(device, "terrain.shadow.main_bind_group",
                                           r.shadow_bind_group_layout.get(), group3);
  if (!main_group) return main_group.error().message;

  // Moments are recorded only when both the pass and the maps exist, after the depth draw and the
  // layer copies in the same encoder.
  if (r.moment_pass && csm.moment_maps) {
    const uint32_t moment_technique = technique >= 7 ? kPcf : technique;
    if (auto ok = shadows::record_csm_moments(*r.moment_pass, csm, queue, encoder, moment_technique, n,
                                              u.evsm_positive_exp, u.evsm_negative_exp);
        !ok)
      return ok.error();
    log::debug(kTarget, "Executed moment generation pass for technique ", technique, " with ", n, " cascades");
  }
  return ShadowFrame{std::move(main_group).value()};
}

}  // namespace mervane::terrain
