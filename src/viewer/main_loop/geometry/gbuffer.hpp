#pragma once
// The G-buffer geometry pass of the viewer's deferred path: its resources,
// the projection of the frame, the camera block and the pass "viewer.geom"
// that draws the scene mesh into the effects manager's G-buffer targets and
// the viewer's hardware depth "viewer.gbuf.z".
#include <cstdint>
#include <string>

#include "core/mat4.hpp"
#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "screen_space/taa/jitter.hpp"

namespace mervane::viewer {

struct Viewer;

// Right-handed perspective, depth 0..1. With the jitter enabled, the offset
// (pixels) moves clip x, y by 2 * offset / size, growing with normalised
// depth (a point at depth 0 is not moved).
Mat4 frame_projection(float fov_deg, uint32_t width, uint32_t height, float znear, float zfar,
                      const taa::TaaJitter& jitter);

// The 40-byte scene mesh vertex: position, normal, uv, roughness and metallic.
gpu::VertexBufferLayout mesh_vertex_layout();

// All 16 elements exactly those of the identity.
bool is_identity(const Mat4& m);

// "viewer.gbuf.z" at the surface size with its view, "viewer.gbuf.cam", the
// layout and the pipeline, and the composite pipeline. Called only
// when the effects manager exists. Nothing is stored unless all succeed.
gpu::Status create_gbuffer_resources(Viewer& viewer);

// "viewer.gbuf.z" and its view at width x height.
gpu::Status create_gbuffer_depth(Viewer& viewer, uint32_t width, uint32_t height);

// For a viewer whose mesh, bind group and targets exist: the geometry log
// line on snapshot frames, the camera block { view x model, proj } and the
// pass "viewer.geom". The vertex buffer is never transformed; the model
// matrix is applied here (and by the shadow pass) once.
void record_geometry_pass(Viewer& viewer, WGPUCommandEncoder encoder, const Mat4& proj, const Mat4& view);

// The pass `label` drawing the mesh into the G-buffer targets and
// "viewer.gbuf.z", all cleared first (colour to (0, 0, 0, 1), depth to 1);
// indexed when the mesh has an index buffer.
void record_gbuffer_draw(Viewer& viewer, WGPUCommandEncoder encoder, const char* label);

// "gi=... pipe=... cam=... vb=... z=... bgl=..." for the six render-gate flags.
std::string gate_flags_text(const bool flags[6]);

// "[D1-GATE] ..." and "[D1-GEOM] ..." without their newline.
std::string gate_log_line(const Viewer& viewer, const bool flags[6]);
std::string geometry_log_line(const Viewer& viewer);

}  // namespace mervane::viewer
