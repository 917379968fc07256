/*
 * Builds the SSR test scene from a preset. Spheres are placed through the camera so they appear at
 * the preset's image fractions, and a floor plane reaches from below the eye to a preset image
 * row. A square albedo image paints a background gradient, a floor gradient and a glowing stripe,
 * with floor uvs set to each vertex's image position, and a six-layer striped cube serves as the
 * environment. build_ssr_scene works on a copy of the camera, creates the textures and views,
 * installs mesh and albedo, then hands the environment to the effects. The mesh counts it installs
 * are kept under a mutex.
 */
#include "viewer/gi_verification/ssr_scene.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "camera/matrix.hpp"
#include "geometry/primitives.hpp"
#include "gpu/resources.hpp"
#include "viewer/executors/ipc_cmd.hpp"
#include "viewer/gi_verification/scenes.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/geometry/gbuffer.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace {

using camera::vadd;
using camera::vcross;
using camera::vdot;
using camera::vlength;
using camera::vnormalize;
using camera::vscale;
using camera::vsub;
using p5::Vec3f;

// Values are clamped to [0, 1] and rounded to the nearest byte: 0.5 gives 127.5, which rounds to
// 128.
uint8_t unit_byte(float c) { return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); }

Vec3f lerp(const Vec3f& a, const Vec3f& b, float t) {
  return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

// Each argument becomes one column, so c3 carries the translation.
Mat4 columns(std::array<float, 4> c0, std::array<float, 4> c1, std::array<float, 4> c2, std::array<float, 4> c3) {
  Mat4 m{};
  for (int r = 0; r < 4; ++r) {
    at(m, r, 0) = c0[r];
    at(m, r, 1) = c1[r];
    at(m, r, 2) = c2[r];
    at(m, r, 3) = c3[r];
  }
  return m;
}

// Written by build_ssr_scene and read through last_mesh_counts, always under this mutex.
std::mutex g_counts_mutex;
std::pair<uint32_t, uint32_t> g_counts{0, 0};

}  // namespace

void record_last_mesh_counts(uint32_t vertices, uint32_t indices) {
  std::lock_guard lock(g_counts_mutex);
  g_counts = {vertices, indices};
}

std::pair<uint32_t, uint32_t> last_mesh_counts() {
  std::lock_guard lock(g_counts_mutex);
  return g_counts;
}

std::vector<uint8_t> ssr_albedo_image(const p5::SsrScenePreset& p) {
  constexpr uint32_t n = kSsrAlbedoSize;
  std::vector<uint8_t> img(size_t{n} * n * 4);
  const float horizon = std::clamp(p.floor_horizon, 0.0f, 1.0f) * static_cast<float>(n);
  // The horizon row h is clamped to [0, n - 1]. For floor_horizon 0.6, h = round(0.6 n). Rows
  // above h are background and rows from h down are floor.
  const auto h = static_cast<uint32_t>(std::clamp<long>(std::lround(horizon), 0, n - 1));
  auto fill_row = [&](uint32_t y, const Vec3f& c) {
    uint8_t* row = img.data() + size_t{y} * n * 4;
    const uint8_t px[4] = {unit_byte(c[0]), unit_byte(c[1]), unit_byte(c[2]), 255};
    for (uint32_t x = 0; x < n; ++x) std::copy(px, px + 4, row + x * 4);
  };
  for (uint32_t y = 0; y < n; ++y) {
    if (y < h) {
      // t = (y / h)^0.9 runs from background_top at row 0 toward background_bottom. When h is 0
      // this branch never runs, so there is no division by 0.
      const float t = std::max(std::pow(static_cast<float>(y) / static_cast<float>(h), 0.9f), 0.0f);
      fill_row(y, lerp(p.background_top, p.background_bottom, std::min(t, 1.0f)));
    } else {
      // n - h is at least 1 because h ≤ n - 1, so the floor gradient never divides by 0.
      const float t = static_cast<float>(y - h) / static_cast<float>(n - h);
      fill_row(y, lerp(p.floor.color_top, p.floor.color_bottom, std::min(t, 1.0f)));
    }
  }
  const float centre = p.stripe.center_y * static_cast<float>(n);
  // The half-thickness is at least one row, so even a zero-thickness stripe paints its centre row.
  const float half = std::max(p.stripe.half_thickness * static_cast<float>(n), 1.0f);
  for (uint32_t y = 0; y < n; ++y) {
    // d is the row's distance from the stripe centre in half-thicknesses. Rows with d ≥ 1 (or NaN)
    // are skipped.
    const float d = std::fabs(static_cast<float>(y) - centre) / half;
    if (!(d < 1.0f)) continue;
    // The weight falls off as (1 - d)^2: at d = 0.5 it is 0.25 of glow_strength.
    const float w = (1.0f - d) * (1.0f - d) * p.stripe.glow_strength;
    const Vec3f s =
        lerp(p.stripe.inner_color, p.stripe.outer_color, std::min(static_cast<float>(y) / static_cast<float>(n), 1.0f));
    uint8_t* row = img.data() + size_t{y} * n * 4;
    for (uint32_t x = 0; x < n; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t& b = row[x * 4 + c];
        // The byte already painted is blended with the stripe colour, whose inner-to-outer mix
        // follows the row's fraction y / n.
        b = unit_byte(static_cast<float>(b) / 255.0f * (1.0f - w) + s[c] * w);
      }
  }
  return img;
}

std::vector<uint8_t> ssr_environment_image(const p5::SsrScenePreset& p) {
  constexpr uint32_t n = kSsrEnvSize;
  // The count is clamped to [1, n], so band = n / count is at least 1 column. Columns alternate
  // bright and dark by band; when n is not a multiple of count, the leftover columns carry on the
  // pattern.
  const uint32_t count = std::clamp<uint32_t>(p.stripe_count, 1, n);
  const uint32_t band = n / count;
  // Unlike unit_byte, this truncates: 0.5 gives 127.
  auto level = [](float v) { return static_cast<uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
  const uint8_t bright = level(p.stripe_bright_intensity), dark = level(p.stripe_dark_intensity);
  std::vector<uint8_t> img(size_t{n} * n * 4);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      const uint8_t v = (x / band) % 2 == 0 ? bright : dark;
      uint8_t* px = img.data() + (size_t{y} * n + x) * 4;
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  return img;
}

SsrSceneCamera ssr_scene_camera(const CameraController& camera, const Mat4& projection) {
  const Mat4 view = camera_view_matrix(camera);
  SsrSceneCamera c;
  c.eye = camera_eye(camera);
  // The view matrix rows are the camera axes in world space. Forward is the negated third row,
  // because the camera looks down its -z.
  c.right = {at(view, 0, 0), at(view, 0, 1), at(view, 0, 2)};
  c.up = {at(view, 1, 0), at(view, 1, 1), at(view, 1, 2)};
  c.forward = {-at(view, 2, 0), -at(view, 2, 1), -at(view, 2, 2)};
  c.scale_x = at(projection, 0, 0);
  c.scale_y = at(projection, 1, 1);
  return c;
}

ImagePoint project_to_image(const SsrSceneCamera& c, const Vec3& world) {
  const Vec3 d = vsub(world, c.eye);
  const float depth = vdot(d, c.forward);
  // Both coordinates are divided by the depth along forward. Points at or behind the eye give
  // infinite or mirrored results, so callers check depth.
  const float nx = c.scale_x * vdot(d, c.right) / depth;
  const float ny = c.scale_y * vdot(d, c.up) / depth;
  // NDC [-1, 1] becomes image fractions with y downward: nx = -1 gives 0, and ny = 1 (the top)
  // gives 0.
  return {(nx + 1.0f) / 2.0f, (1.0f - ny) / 2.0f, depth};
}

SsrSceneMesh ssr_scene_mesh(const p5::SsrScenePreset& preset, const SsrSceneCamera& c, float focus) {
  // The world point seen at image fractions (fx, fy) at view depth `depth`.
  auto image_point = [&](float fx, float fy, float depth) {
    // The inverse of project_to_image at a given depth: fractions (0.5, 0.5) land on the view
    // axis.
    const float x = (2.0f * fx - 1.0f) * depth / c.scale_x;
    const float y = (1.0f - 2.0f * fy) * depth / c.scale_y;
    return vadd(c.eye, vadd(vscale(c.forward, depth), vadd(vscale(c.right, x), vscale(c.up, y))));
  };
  struct Ball {
    Vec3 centre;
    float radius;
  };
  std::vector<Ball> balls;
  for (const p5::SpherePreset& s : preset.spheres) {
    const Vec3 centre = image_point(s.offset_x, s.center_y, focus);
    // A ball seen under the half-angle a at angle t off the axis has an
    // outline about tan(a) / cos(t) across (projection units) in the
    // direction across t: that is 2 r / scale_y for r image heights.
    const float distance = vlength(vsub(centre, c.eye));
    // On the axis, where distance equals focus, r = 0.1 and scale_y = 2 give across = 0.1. The
    // world radius is then focus · sin(atan 0.1) ≈ 0.0995 focus, with a floor of 1e-3.
    const float across = 2.0f * std::max(s.radius, 0.0f) / c.scale_y * (focus / distance);
    balls.push_back({centre, std::max(distance * std::sin(std::atan(across)), 1e-3f)});
  }

  // The floor: level with the lowest sphere's foot (without spheres, with the
  // point of its far edge at the focus depth), from below the eye to where
  // the ray through row floor.start_y meets it.
  const Vec3 edge = image_point(0.5f, preset.floor.start_y, focus);
  float floor_y = edge.y;
  // The floor drops to the lowest sphere bottom, so every ball rests on or above it.
  for (const Ball& b : balls) floor_y = std::min(floor_y, b.centre.y - b.radius);
  Vec3 ahead{c.forward.x, 0.0f, c.forward.z};
  // Forward is flattened onto the ground. A camera looking straight down uses its flattened up
  // instead.
  ahead = vlength(ahead) > 1e-6f ? vnormalize(ahead) : Vec3{c.up.x, 0.0f, c.up.z};
  const Vec3 ray = vsub(edge, c.eye);
  const float drop = c.eye.y - floor_y;
  float length = 20.0f * focus;  // the row lies above the horizon: a long floor
  // Only a downward ray from an eye above the floor is scaled until it has fallen by drop; its
  // reach along ahead becomes the floor length.
  if (ray.y < 0.0f && drop > 0.0f) length = vdot(vscale(ray, drop / -ray.y), ahead);
  length = std::max(length, 1e-3f);
  // The width grows with length plus height and shrinks with scale_x, plus one unit of margin on
  // each side.
  const float half_width = 1.25f * (length + std::fabs(drop)) / c.scale_x + 1.0f;
  // For ahead (0, 0, -1) this is (1, 0, 0).
  const Vec3 across = vcross(ahead, {0.0f, 1.0f, 0.0f});  // the camera's right, level
  const Vec3 middle{c.eye.x + ahead.x * length / 2.0f, floor_y, c.eye.z + ahead.z * length / 2.0f};
  // The plane's x runs 2 · half_width across, its y runs length ahead, and its z maps to world up,
  // centred halfway along at floor height.
  const Mat4 floor_model = columns({across.x * 2.0f * half_width, 0.0f, across.z * 2.0f * half_width, 0.0f},
                                   {ahead.x * length, 0.0f, ahead.z * length, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                                   {middle.x, middle.y, middle.z, 1.0f});

  SsrSceneMesh out;
  append_transformed_mesh(out.vertices, out.indices, geometry::generate_plane(32, 32), floor_model, 0.35f);
  // The floor's vertices come first in the list; this is their count.
  out.floor_vertices = static_cast<uint32_t>(out.vertices.size());
  for (MeshVertex& vx : out.vertices) {
    const ImagePoint p = project_to_image(c, {vx.pos[0], vx.pos[1], vx.pos[2]});
    const bool seen = p.depth > 1e-4f;
    // Floor uvs are each vertex's image position, so the albedo's rows follow screen rows.
    // Vertices at or behind the eye get (0.5, 1).
    vx.uv[0] = seen ? std::clamp(p.x, 0.0f, 1.0f) : 0.5f;
    vx.uv[1] = seen ? std::clamp(p.y, 0.0f, 1.0f) : 1.0f;
  }
  const MeshBuffers sphere = geometry::generate_uv_sphere(48, 64, 1.0f);
  for (size_t i = 0; i < balls.size(); ++i) {
    const Ball& b = balls[i];
    // A unit sphere scaled by the ball radius and moved to its centre, with that sphere's preset
    // roughness.
    append_transformed_mesh(out.vertices, out.indices, sphere,
                            columns({b.radius, 0, 0, 0}, {0, b.radius, 0, 0}, {0, 0, b.radius, 0},
                                    {b.centre.x, b.centre.y, b.centre.z, 1}),
                            preset.spheres[i].roughness);
  }
  return out;
}

ChainResult<void> build_ssr_scene(Viewer& v) {
  // The preset is loaded once and kept in the viewer for later builds.
  if (!v.ssr_preset) v.ssr_preset = p5::load_ssr_scene_preset();
  const p5::SsrScenePreset& preset = *v.ssr_preset;

  // A copy of the camera, assigned to the viewer only at the very end, after every step has
  // succeeded.
  CameraController camera = v.camera;
  const float height = preset.camera_height;
  // The eye sits on +x at camera_distance and camera_height, aimed at half that height above the
  // origin.
  const Vec3 eye{preset.camera_distance, height, 0.0f}, target{0.0f, height / 2.0f, 0.0f};
  set_camera_look_at(camera, {eye.x, eye.y, eye.z}, {target.x, target.y, target.z}, {0.0f, 1.0f, 0.0f});
  // Each side is at least 1, so a zero-sized surface still gives a finite projection.
  const Mat4 projection = frame_projection(v.config.fov_deg, std::max(v.surface_config.width, 1u),
                                           std::max(v.surface_config.height, 1u), v.config.znear, v.config.zfar,
                                           taa::TaaJitter{});
  // The focus depth is the distance from the eye to the target, at least 1e-3.
  const float focus = std::max(vlength(vsub(target, eye)), 1e-3f);
  const SsrSceneMesh mesh = ssr_scene_mesh(preset, ssr_scene_camera(camera, projection), focus);
  const std::vector<MeshVertex>& vertices = mesh.vertices;
  const std::vector<uint32_t>& indices = mesh.indices;
  if (vertices.empty() || indices.empty()) return ErrorChain("SSR scene mesh is empty");

  // Everything that can fail is made before the viewer changes.
  auto gpu_error = [](gpu::Error e) { return ErrorChain(std::move(e.message)); };
  auto albedo = make_image_texture(v, "viewer.ssr.scene.albedo", kSsrAlbedoSize, kSsrAlbedoSize, 1,
                                   ssr_albedo_image(preset));
  if (!albedo) return gpu_error(std::move(albedo).error());
  auto env = make_image_texture(v, "viewer.ssr.env.stripe", kSsrEnvSize, kSsrEnvSize, 6, ssr_environment_image(preset));
  if (!env) return gpu_error(std::move(env).error());
  // A cube view over all six layers of the striped texture.
  auto env_view = gpu::create_view(env->get(), "viewer.ssr.env.stripe.view",
                                   {.dimension = WGPUTextureViewDimension_Cube, .layer_count = 6});
  if (!env_view) return gpu_error(std::move(env_view).error());
  if (auto ok = ensure_albedo_sampler(v, "viewer.ssr.scene.albedo.sampler"); !ok) return gpu_error(std::move(ok).error());
  if (auto ok = install_scene_mesh(v, vertices, indices, "viewer.ssr.scene.vb", "viewer.ssr.scene.ib"); !ok)
    return gpu_error(std::move(ok).error());
  // Counts are recorded once the mesh buffers are installed.
  record_last_mesh_counts(static_cast<uint32_t>(vertices.size()), static_cast<uint32_t>(indices.size()));
  if (auto ok = install_albedo(v, std::move(*albedo), "viewer.ssr.scene.albedo", kSsrAlbedoSize, kSsrAlbedoSize); !ok)
    return gpu_error(std::move(ok).error());
  create_runtime_geom_bind_group(v);

  v.environment_texture = std::move(*env);
  v.lit_env_view = std::move(*env_view);
  if (v.effects) {
    // The result of the environment update is not checked.
    [[maybe_unused]] auto equipped = screen_space::update_environment_cube(*v.effects, *v.cache, v.environment_texture.get());
  }
  v.ssr_scene_loaded = true;
  v.camera = camera;
  return {};
}

void execute_load_ssr_preset(Viewer& v) {
  // Success and failure are only printed, on stdout and stderr.
  if (auto built = build_ssr_scene(v))
    print_line(stdout, "[SSR] Loaded scene preset");
  else
    print_line(stderr, "[SSR] Failed to load preset: " + built.error().message());
}

}  // namespace mervane::viewer
