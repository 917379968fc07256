/*
 * Puts test scenes into the viewer. Source meshes are transformed and merged into one vertex and
 * index list, and that list is uploaded as the viewer's mesh. The scene's albedo texture and
 * sampler are installed, and the geometry bind group is rebuilt after the mesh, albedo and sampler
 * are all in place. build_cornell_scene runs those steps for the Cornell box and sphere, and
 * render_geometry_pass_p51 then fills the G-buffer once from whatever mesh and camera the viewer
 * holds.
 */
#include "viewer/gi_verification/scenes.hpp"

#include <cmath>
#include <vector>

#include "camera/matrix.hpp"
#include "gpu/queue_write.hpp"
#include "io/obj_read.hpp"
#include "viewer/executors/ipc_cmd.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/geometry/gbuffer.hpp"
#include "viewer/main_loop/postfx/effects.hpp"

namespace mervane::viewer {

namespace {

// Inverse transpose of the upper-left 3x3 block, by cofactors; rows of the result.
std::array<std::array<float, 3>, 3> normal_matrix(const Mat4& m) {
  // at(m, r, c) reads row r, column c of the 4x4 matrix, so only its upper-left 3x3 block is used
  // here.
  auto a = [&](int r, int c) { return at(m, r, c); };
  // Cofactor C(r, c) of the 3x3 block.
  auto cof = [&](int r, int c) {
    // Taking the other two rows and columns in cyclic order builds the sign into the product. For
    // (0, 1) this gives a12 a20 - a10 a22, which is already the signed cofactor.
    const int r0 = (r + 1) % 3, r1 = (r + 2) % 3, c0 = (c + 1) % 3, c1 = (c + 2) % 3;
    return a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0);
  };
  // The determinant is expanded along row 0. When it is 0 the entries become inf or NaN, and
  // append_transformed_mesh then zeroes the normal.
  const float det = a(0, 0) * cof(0, 0) + a(0, 1) * cof(0, 1) + a(0, 2) * cof(0, 2);
  // inverse = adj / det with adj(r, c) = C(c, r); its transpose is C(r, c) / det.
  std::array<std::array<float, 3>, 3> n{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) n[r][c] = cof(r, c) / det;
  return n;
}

ChainResult<MeshBuffers> load_scene_obj(const char* path) {
  auto obj = io::read_obj(path);
  // The error reads "load <path>" followed by the reader's own message.
  if (!obj) return ErrorChain(std::string("load ") + path, obj.error().display());
  return std::move(obj->mesh);
}

// A uniform scale s on the diagonal plus a translation in column 3. Positions multiply it with w =
// 1, so the translation adds directly.
Mat4 scale_translate(float s, float tx, float ty, float tz) {
  Mat4 m = mat4_identity();
  at(m, 0, 0) = at(m, 1, 1) = at(m, 2, 2) = s;
  at(m, 0, 3) = tx;
  at(m, 1, 3) = ty;
  at(m, 2, 3) = tz;
  return m;
}

}  // namespace

void append_transformed_mesh(std::vector<MeshVertex>& vertices, std::vector<uint32_t>& indices,
                             const MeshBuffers& mesh, const Mat4& model, float roughness) {
  // Each index of this mesh is offset by the vertex count before the append, so meshes appended
  // earlier keep their own indices valid.
  const auto base = static_cast<uint32_t>(vertices.size());
  const auto nm = normal_matrix(model);
  const size_t n = mesh.positions.size();
  // Normals and uvs are used only when their count equals the position count; any mismatch falls
  // back to the defaults for every vertex.
  const bool has_normals = mesh.normals.size() == n;
  const bool has_uvs = mesh.uvs.size() == n;
  vertices.reserve(vertices.size() + n);
  for (size_t i = 0; i < n; ++i) {
    const Vec3f p = mesh.positions[i];
    const Vec3f s = has_normals ? mesh.normals[i] : Vec3f{0.0f, 1.0f, 0.0f};
    MeshVertex out{};
    for (int r = 0; r < 3; ++r) {
      out.pos[r] = at(model, r, 0) * p.x + at(model, r, 1) * p.y + at(model, r, 2) * p.z + at(model, r, 3);
      out.nrm[r] = nm[r][0] * s.x + nm[r][1] * s.y + nm[r][2] * s.z;
    }
    const float inv = 1.0f / std::sqrt(out.nrm[0] * out.nrm[0] + out.nrm[1] * out.nrm[1] + out.nrm[2] * out.nrm[2]);
    // A zero-length normal makes inv infinite, and NaN entries make it NaN; both fail the test, so
    // the normal becomes (0, 0, 0) instead of inf or NaN.
    for (float& c : out.nrm) c = (std::isfinite(inv) && inv > 0.0f) ? c * inv : 0.0f;
    // Without uvs the value-initialised (0, 0) stays.
    if (has_uvs) {
      out.uv[0] = mesh.uvs[i].x;
      out.uv[1] = mesh.uvs[i].y;
    }
    out.roughness = roughness;
    out.metallic = 0.0f;
    vertices.push_back(out);
  }
  indices.reserve(indices.size() + mesh.indices.size());
  for (uint32_t k : mesh.indices) indices.push_back(base + k);
}

gpu::Status install_scene_mesh(Viewer& v, std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                               std::string_view vb_label, std::string_view ib_label) {
  WGPUDevice dev = v.device.get();
  // Both buffers are created before any viewer field is touched, so a failure on the index buffer
  // leaves the old mesh in place.
  auto vb = gpu::create_buffer_with_data(dev, vb_label, vertices.data(), vertices.size_bytes(), WGPUBufferUsage_Vertex);
  if (!vb) return std::move(vb).error();
  auto ib = gpu::create_buffer_with_data(dev, ib_label, indices.data(), indices.size_bytes(), WGPUBufferUsage_Index);
  if (!ib) return std::move(ib).error();
  v.mesh_vertex_buffer = std::move(*vb);
  v.mesh_index_buffer = std::move(*ib);
  v.mesh_index_count = static_cast<uint32_t>(indices.size());
  // The bind group is cleared; render_geometry_pass_p51 and build_cornell_scene rebuild it through
  // create_runtime_geom_bind_group.
  v.geom_bind_group_runtime = {};
  return {};
}

gpu::Expected<gpu::Texture> make_image_texture(Viewer& v, std::string_view label, uint32_t width, uint32_t height,
                                               uint32_t layers, std::span<const uint8_t> rgba) {
  auto texture = gpu::create_texture(v.device.get(), {.label = label, .width = width, .height = height,
                                                      .depth_or_layers = layers,
                                                      .format = WGPUTextureFormat_RGBA8UnormSrgb,
                                                      .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!texture) return texture;
  // The same rgba bytes go into every layer, with width * 4 bytes per row, so rgba must hold at
  // least width * height * 4 bytes.
  for (uint32_t layer = 0; layer < layers; ++layer)
    if (auto w = gpu::write_texture_2d(v.device.get(), v.queue.get(), texture->get(), rgba.data(), rgba.size(),
                                       width * 4, width, height, layer);
        !w)
      return std::move(w).error();
  return texture;
}

gpu::Status install_albedo(Viewer& v, gpu::Texture texture, std::string_view label, uint32_t width,
                           uint32_t height) {
  // The view is made first; on failure the texture is dropped and the viewer's albedo is
  // unchanged.
  auto view = gpu::create_view(texture.get(), label);
  if (!view) return std::move(view).error();
  v.albedo_texture = std::move(texture);
  v.albedo_texture_desc = {.label = label, .width = width, .height = height,
                           .format = WGPUTextureFormat_RGBA8UnormSrgb,
                           .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding};
  v.albedo_view = std::move(*view);
  return {};
}

gpu::Status ensure_albedo_sampler(Viewer& v, std::string_view label) {
  // An existing sampler is kept, and the label is used only when one is created.
  if (v.albedo_sampler) return {};
  auto sampler = v.cache->sampler({.label = std::string(label),
                                   .mag_filter = WGPUFilterMode_Linear,
                                   .min_filter = WGPUFilterMode_Linear,
                                   .mipmap_filter = WGPUMipmapFilterMode_Linear});
  if (!sampler) return std::move(sampler).error();
  v.albedo_sampler = std::move(*sampler);
  return {};
}

ChainResult<CaptureSceneState> build_cornell_scene(Viewer& v) {
  // The guard holds what was taken from the viewer. Each early return below leaves that state with
  // the guard, and guard.release() on success hands it to the caller instead.
  CaptureSceneGuard guard(v, take_capture_scene_state(v));
  auto box = load_scene_obj(kCornellBoxPath);
  if (!box) return std::move(box).error();
  auto sphere = load_scene_obj(kCornellSpherePath);
  if (!sphere) return std::move(sphere).error();

  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;
  append_transformed_mesh(vertices, indices, *box, mat4_identity(), 0.6f);
  // The sphere is scaled by 0.35 and raised 0.35 on y. The box has roughness 0.6 and the sphere
  // 0.3.
  append_transformed_mesh(vertices, indices, *sphere, scale_translate(0.35f, 0.0f, 0.35f, 0.0f), 0.3f);
  if (vertices.empty() || indices.empty()) return ErrorChain("P5.1 Cornell scene mesh is empty");

  auto gpu_error = [](gpu::Error e) { return ErrorChain(std::move(e.message)); };
  if (auto ok = install_scene_mesh(v, vertices, indices, "viewer.p51.cornell.vb", "viewer.p51.cornell.ib"); !ok)
    return gpu_error(std::move(ok).error());
  // The scene's own grey albedo in every case (the viewer always holds one,
  // at least its white fallback); the guard gives the viewer's back.
  {
    const std::vector<uint8_t> grey = [] {
      // 512 * 512 * 4 = 1,048,576 bytes, with RGB 200 and alpha 255 in every texel.
      std::vector<uint8_t> px(512 * 512 * 4);
      for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 200, px[i + 3] = 255;
      return px;
    }();
    auto texture = make_image_texture(v, "viewer.p51.cornell.albedo", 512, 512, 1, grey);
    if (!texture) return gpu_error(std::move(texture).error());
    if (auto ok = install_albedo(v, std::move(*texture), "viewer.p51.cornell.albedo", 512, 512); !ok)
      return gpu_error(std::move(ok).error());
  }
  if (auto ok = ensure_albedo_sampler(v, "viewer.p51.cornell.albedo.sampler"); !ok)
    return gpu_error(std::move(ok).error());
  // Built after the mesh, albedo and sampler are all installed, since it is made from the viewer's
  // current resources.
  create_runtime_geom_bind_group(v);

  // These view settings change only after every fallible step has passed.
  v.sky_enabled = false;
  v.fog_enabled = false;
  v.viz_mode = 0;
  v.gi_viz_mode = 0;
  set_camera_look_at(v.camera, {-1.4f, 1.1f, -2.4f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  return guard.release();
}

void render_geometry_pass_p51(Viewer& v) {
  if (!v.mesh_vertex_buffer || !v.gbuf_geom_pipeline || !v.effects || !v.gbuf_depth_view) return;
  // A default jitter, so this fill uses the unjittered projection.
  const taa::TaaJitter no_jitter;
  const Mat4 proj = frame_projection(v.config.fov_deg, v.surface_config.width, v.surface_config.height,
                                     v.config.znear, v.config.zfar, no_jitter);
  const Mat4 view = camera::mat4_mul(camera_view_matrix(v.camera), v.mesh_model);
  // Written at offset 0: view times mesh model first, then projection, as two consecutive
  // matrices.
  const Mat4 block[2] = {view, proj};
  gpu::write_buffer(v.queue.get(), v.gbuf_camera_buffer.get(), 0, block, sizeof(block));
  screen_space::update_effect_cameras(*v.effects, v.queue.get(), effects_camera(v, view, proj));
  // The previous view-projection is set to this fill's own, so both refer to the same camera.
  v.prev_view_proj = camera::mat4_mul(proj, view);
  // The bind group is rebuilt here when install_scene_mesh dropped it; if that fails too, nothing
  // is drawn.
  if (!v.geom_bind_group_runtime) create_runtime_geom_bind_group(v);
  if (!v.geom_bind_group_runtime) return;

  auto encoder = gpu::create_command_encoder(v.device.get(), "p51.cornell.geom.encoder");
  if (!encoder) return;
  record_gbuffer_draw(v, encoder->get(), "viewer.geom.p51");
  // A submit error is only printed; the caller is not told.
  if (auto done = gpu::submit(v.device.get(), v.queue.get(), std::move(*encoder)); !done)
    std::fprintf(stderr, "[viewer] device error: %s\n", done.error().message.c_str());
}

}  // namespace mervane::viewer
