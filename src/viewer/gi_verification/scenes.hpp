#pragma once
// The harness's test scenes installed in the viewer: the merge of source
// meshes into the viewer's 40-byte vertex list, the Cornell scene a capture
// swaps in for the viewer's own mesh, and the capture's own G-buffer fill.
//
//   auto state = build_cornell_scene(viewer);    // viewer's mesh taken out
//   if (!state) return std::move(state).error(); // "load assets/cornell_box.obj": ...
//   CaptureSceneGuard guard(viewer, std::move(*state));
//   render_geometry_pass_p51(viewer);
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/mat4.hpp"
#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "mesh/mesh_buffers.hpp"
#include "util/error_chain.hpp"
#include "viewer/gi_verification/capture_state.hpp"
#include "viewer/state/mesh_upload.hpp"

namespace mervane::viewer {

struct Viewer;

inline constexpr const char* kCornellBoxPath = "assets/cornell_box.obj";
inline constexpr const char* kCornellSpherePath = "assets/cornell_sphere.obj";

// Appends `mesh` transformed by `model` (column-major): positions by the
// matrix, normals by the inverse transpose of its 3x3 block, normalised
// ((0, 0, 0) when that is impossible). Missing normals count as (0, 1, 0),
// missing uvs as (0, 0); metallic is 0; indices are offset by the vertices
// already in the list.
void append_transformed_mesh(std::vector<MeshVertex>& vertices, std::vector<uint32_t>& indices,
                             const MeshBuffers& mesh, const Mat4& model, float roughness);

// Creates both buffers, then replaces the viewer's mesh buffers, index count
// and geometry bind group (dropped, so it is rebuilt). On an error nothing
// in the viewer changes.
gpu::Status install_scene_mesh(Viewer& viewer, std::span<const MeshVertex> vertices,
                               std::span<const uint32_t> indices, std::string_view vb_label,
                               std::string_view ib_label);

// An Rgba8UnormSrgb sampled texture of `width` x `height` x `layers`, each
// layer filled with the same `rgba` image.
gpu::Expected<gpu::Texture> make_image_texture(Viewer& viewer, std::string_view label, uint32_t width,
                                               uint32_t height, uint32_t layers, std::span<const uint8_t> rgba);

// `texture` (a one-layer albedo image) and its default view become the viewer's albedo.
gpu::Status install_albedo(Viewer& viewer, gpu::Texture texture, std::string_view label, uint32_t width,
                           uint32_t height);

// Creates the linear clamp-to-edge albedo sampler when the viewer has none.
gpu::Status ensure_albedo_sampler(Viewer& viewer, std::string_view label);

// Installs the Cornell box and sphere with the capture camera, sky and fog
// off, material view, no GI view. Returns what it replaced; on any error the
// viewer is put back as it was.
ChainResult<CaptureSceneState> build_cornell_scene(Viewer& viewer);

// One G-buffer fill from the viewer's mesh and camera, submitted at once;
// does nothing without a mesh, geometry pipeline, effects manager or depth.
void render_geometry_pass_p51(Viewer& viewer);

}  // namespace mervane::viewer
