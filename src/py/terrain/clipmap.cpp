// ClipmapConfig, ClipmapMesh and the clipmap module functions, thin over
// terrain/clipmap.
#include <optional>
#include <string>

#include "py/class.hpp"
#include "py/numpy.hpp"
#include "terrain/clipmap/clipmap.hpp"
#include "util/format.hpp"

namespace mervane::py {

using terrain::ClipmapConfig;
using terrain::ClipmapMesh;

// Gives the Python class name. define below fills in the ClassSpec for the class.
template <>
struct ClassDef<ClipmapConfig> {
  static constexpr const char* name = "ClipmapConfig";
  static void define(ClassSpec& c);
};

template <>
struct ClassDef<ClipmapMesh> {
  static constexpr const char* name = "ClipmapMesh";
  static void define(ClassSpec& c);
};

namespace {

// Each absent argument keeps the default from ClipmapConfig. The indices must follow the order in
// the text_signature set in define.
ClipmapConfig make_config(const Args& a) {
  ClipmapConfig c;
  c.ring_count = arg_or<uint32_t>(a[0], c.ring_count);
  c.ring_resolution = arg_or<uint32_t>(a[1], c.ring_resolution);
  // None, or an omitted value, takes the ring_resolution just read. Example: ring_resolution=32
  // with no center_resolution gives a center resolution of 32.
  c.center_resolution = arg_or<std::optional<uint32_t>>(a[2], std::nullopt).value_or(c.ring_resolution);
  c.skirt_depth = finite_arg_or<float>(a[3], c.skirt_depth);
  // morph_range is clamped rather than refused, and it is not required to be finite here, unlike
  // skirt_depth.
  c.morph_range = terrain::clamp_morph_range(arg_or<float>(a[4], c.morph_range));
  return c;
}

// center_resolution is not shown. Example: 4, 64, 10.0 and 0.3 give "ClipmapConfig(ring_count=4,
// ring_resolution=64, skirt_depth=10.0, morph_range=0.30)".
std::string config_repr(const ClipmapConfig& c) {
  return "ClipmapConfig(ring_count=" + std::to_string(c.ring_count) +
         ", ring_resolution=" + std::to_string(c.ring_resolution) + ", skirt_depth=" + fmt::fixed(c.skirt_depth, 1) +
         ", morph_range=" + fmt::fixed(c.morph_range, 2) + ")";
}

// The percentage is taken from full_res_triangles and the mesh's actual triangle_count.
float mesh_reduction(const ClipmapMesh& m) { return terrain::reduction_percent(m.full_res_triangles, m.triangle_count); }
uint32_t mesh_vertex_count(const ClipmapMesh& m) { return static_cast<uint32_t>(m.vertices.size()); }
uint32_t mesh_index_count(const ClipmapMesh& m) { return static_cast<uint32_t>(m.indices.size()); }

// Example: "ClipmapMesh(vertices=1000, triangles=1800, reduction=75.0%)", with the reduction shown
// to one decimal.
std::string mesh_repr(const ClipmapMesh& m) {
  return "ClipmapMesh(vertices=" + std::to_string(m.vertices.size()) + ", triangles=" +
         std::to_string(m.triangle_count) + ", reduction=" + fmt::fixed(mesh_reduction(m), 1) + "%)";
}

// A new float32 (N, 2) array of two members of every vertex.
template <float terrain::ClipmapVertex::*A, float terrain::ClipmapVertex::*B>
PyObject* vertex_pairs(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<ClipmapMesh> me = borrow<ClipmapMesh>(self);
    std::vector<float> out;
    out.reserve(2 * me->vertices.size());
    // Row i holds vertex i's A and B interleaved. The buffer therefore has 2N floats, matching the
    // (N, 2) shape passed below.
    for (const terrain::ClipmapVertex& v : me->vertices) out.insert(out.end(), {v.*A, v.*B});
    return adopt_vector(std::move(out), {static_cast<npy_intp>(me->vertices.size()), 2});
  });
}

PyObject* mesh_indices(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<ClipmapMesh> me = borrow<ClipmapMesh>(self);
    // The indices are copied into a one-dimensional uint32 array of length M.
    return make_array<uint32_t>({static_cast<npy_intp>(me->indices.size())}, me->indices.data());
  });
}

}  // namespace

void ClassDef<ClipmapConfig>::define(ClassSpec& c) {
  c.module = "builtins";  // both clipmap classes are declared without a module
  c.doc = "Python-exposed clipmap configuration.";
  // The text also names the argument slots a[0]..a[4] that make_config reads.
  c.text_signature = "(ring_count=4, ring_resolution=64, center_resolution=None, skirt_depth=10.0, morph_range=0.3)";
  c.tp_new = constructor<ClipmapConfig, make_config>;
  c.repr = repr<ClipmapConfig, config_repr>;
  using C = ClipmapConfig;
  c.getset = {field_ro<C, &C::ring_count>("ring_count"), field_ro<C, &C::ring_resolution>("ring_resolution"),
              field_ro<C, &C::center_resolution>("center_resolution"), field_ro<C, &C::skirt_depth>("skirt_depth"),
              field_ro<C, &C::morph_range>("morph_range")};
}

void ClassDef<ClipmapMesh>::define(ClassSpec& c) {
  using V = terrain::ClipmapVertex;
  using M = ClipmapMesh;
  c.module = "builtins";
  c.doc = "Python-exposed clipmap mesh result.";
  c.repr = repr<M, mesh_repr>;
  c.methods = {
      method_noargs("positions", vertex_pairs<&V::x, &V::y>,
                    "positions($self)\n--\n\nGet vertex positions as numpy array (N, 2)."),
      method_noargs("uvs", vertex_pairs<&V::u, &V::v>, "uvs($self)\n--\n\nGet UV coordinates as numpy array (N, 2)."),
      method_noargs("morph_data", vertex_pairs<&V::morph_weight, &V::ring_index>,
                    "morph_data($self)\n--\n\nGet morph data as numpy array (N, 2): [morph_weight, ring_index]."),
      method_noargs("indices", mesh_indices, "indices($self)\n--\n\nGet indices as numpy array (M,)."),
  };
  c.getset = {computed_ro<M, mesh_vertex_count>("vertex_count"), computed_ro<M, mesh_index_count>("index_count"),
              field_ro<M, &M::triangle_count>("triangle_count"),
              computed_ro<M, mesh_reduction>("triangle_reduction_percent"),
              field_ro<M, &M::rings_count>("rings_count")};
}

MERVANE_FUNCTION(clipmap_generate_py, "(config, center, terrain_extent)", "Generate a clipmap mesh from configuration.") {
  Ref<ClipmapConfig> config = borrow_arg<ClipmapConfig>(a[0]);
  const auto center = arg<std::pair<float, float>>(a[1]);
  const float extent = arg<float>(a[2]);
  auto mesh = terrain::generate_clipmap(*config, center.first, center.second, extent);
  // A failed generation becomes a RuntimeError with the generator's message.
  if (!mesh) raise_runtime_error(mesh.error());
  return new_instance(std::move(mesh).value());
}

MERVANE_FUNCTION(calculate_triangle_reduction_py, "(full_res_triangles, clipmap_triangles)",
                 "Calculate triangle reduction percentage.") {
  const uint32_t full = arg<uint32_t>(a[0]), clip = arg<uint32_t>(a[1]);
  // The float percentage is widened to double before conversion to a Python float.
  return to_py(double(terrain::reduction_percent(full, clip)));
}

}  // namespace mervane::py

namespace {
using mervane::terrain::ClipmapConfig;
using mervane::terrain::ClipmapMesh;
MERVANE_CLASS(ClipmapConfig);
MERVANE_CLASS(ClipmapMesh);
}  // namespace
