// _pt_render_gpu_mesh: one triangle mesh traced on the GPU with a choice of
// lighting models and hard shadows.
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "path_tracing/hybrid.hpp"
#include "path_tracing/mesh_lighting.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/numpy.hpp"
#include "py/path_tracing/camera_dict.hpp"
#include "py/path_tracing/render_guard.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

using Triangle = std::array<uint32_t, 3>;

// A two-dimensional array of exactly T, else ValueError `refusal`.
template <class T>
ArrayIn<T> read_matrix(PyObject* o, const char* refusal) {
  // The element type is checked before the dimension count, so a non-array, a wrong dtype or a
  // wrong rank all raise the same `refusal`, and ArrayIn is built only after both checks pass.
  if (!is_array_of(o, npy_type<T>()) || PyArray_NDIM(reinterpret_cast<PyArrayObject*>(o)) != 2)
    raise_value_error(refusal);
  return ArrayIn<T>(o);
}

}  // namespace

// Steps run in this order: scalar arguments, then the arrays, then the index bounds, then the BVH
// build, and the camera dict last, so the first failing step decides which error is raised.
MERVANE_FUNCTION(_pt_render_gpu_mesh,
                 "(width, height, vertices, indices, cam, seed, frames, lighting_type, lighting_intensity, "
                 "lighting_azimuth, lighting_elevation, shadows, shadow_intensity)",
                 "Path-trace a triangle mesh on the GPU; returns a (height, width, 4) uint8 array.") {
  const auto width = arg<uint32_t>(a[0]);
  const auto height = arg<uint32_t>(a[1]);
  PyObject* vertices_obj = a[2].object;
  PyObject* indices_obj = a[3].object;
  PyObject* cam = a[4].object;
  const auto seed = arg<uint32_t>(a[5]);
  const auto frames = arg<uint32_t>(a[6]);
  // The string check comes first, so a non-string raises the normal argument error before
  // lowered_str reads the same object for lighting_type_code.
  arg<std::string>(a[7]);
  const std::string lighting_type = lowered_str(a[7].object);
  path_tracing::MeshLight light;
  light.type = path_tracing::lighting_type_code(lighting_type);
  // Intensity and shadow_intensity must be finite; the two angles are read without that check.
  light.intensity = finite_arg<float>(a[8]);
  // Angles that are not finite point the light straight up.
  light.azimuth_deg = arg<float>(a[9]);
  light.elevation_deg = arg<float>(a[10]);
  light.shadows = arg<bool>(a[11]);
  light.shadow_intensity = finite_arg<float>(a[12]);

  const auto vertices = read_matrix<float>(vertices_obj, "vertices must be a NumPy array with shape (N,3) float32");
  const auto indices = read_matrix<uint32_t>(indices_obj, "indices must be a NumPy array with shape (M,3) uint32");
  if (vertices.shape(1) != 3) raise_value_error("vertices must have shape (N,3)");
  if (indices.shape(1) != 3) raise_value_error("indices must have shape (M,3)");
  // Counts travel to the GPU as 32-bit words.
  constexpr npy_intp kMaxCount = std::numeric_limits<uint32_t>::max();
  // Triangle rows are bounded by a third of the maximum so that rows times three still fits in 32
  // bits: 1431655765 rows give 4294967295 indices.
  if (vertices.shape(0) > kMaxCount || indices.shape(0) > kMaxCount / 3)
    raise_value_error("mesh too large: vertex and index counts must fit in 32 bits");

  constexpr Limit kVertices{kMaxMeshVertices, "vertices"}, kTriangles{kMaxMeshIndices / 3, "indices"};
  vertices.rows(kVertices);  // both sizes before either copy
  indices.rows(kTriangles);
  const std::vector<Vec3f> positions = read_rows<Vec3f>(vertices, kVertices);
  const std::vector<Triangle> triangles = read_rows<Triangle>(indices, kTriangles);
  // Every index is checked against the copied vertex count; with 4 positions, an index of 4 is
  // refused. No triangles means no check.
  for (const Triangle& t : triangles)
    for (uint32_t i : t)
      if (i >= positions.size()) raise_value_error("indices reference out-of-bounds vertex");

  auto scene = path_tracing::build_mesh_scene(positions, triangles);
  if (!scene) raise_runtime_error("BVH build failed: " + scene.error());

  const TracerCamera camera = read_tracer_camera(cam, width, height);
  path_tracing::HybridRenderParams params;
  // The pointer into `scene` stays valid because render_or_fallback runs the lambda before this
  // function returns.
  params.scene = &scene.value();
  params.width = width;
  params.height = height;
  params.base = tracer_uniforms(camera, width, height);
  params.base.seed_hi = seed;
  // The seed goes in the high word and the frame count in the low word of the seed pair.
  params.base.seed_lo = frames;
  params.lighting = path_tracing::make_lighting_uniforms(light);
  params.traversal_mode = path_tracing::kTraversalMeshOnly;

  return render_or_fallback("_pt_render_gpu_mesh", width, height,
                            [&](const GpuContext& ctx) { return path_tracing::render_hybrid_gpu(ctx, params); });
}

}  // namespace mervane::py
