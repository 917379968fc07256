// geometry_validate_mesh_py.
#include "mesh_edit/validate.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

using namespace mesh_edit;

// Issue dicts are built by the million for soups. Each kind has a template
// dict holding its type and its field keys in order; an issue is a copy of
// the template (a fast clone of the key table) with its values filled in.
class IssueBuilder {
 public:
  // The four templates are built once per builder, and the builder is created once per validation.
  // Their keys are interned strings, so every cloned issue shares the same key objects.
  IssueBuilder()
      : oob_(kind("index_out_of_bounds", {"index"})),
        degenerate_(kind("degenerate_triangle", {"triangle"})),
        duplicate_(kind("duplicate_vertex", {"first", "duplicate"})),
        manifold_(kind("non_manifold_edge", {"edge", "count"})) {}

  // The issue kind is picked by testing each alternative in turn. Anything that reaches std::get
  // is treated as NonManifoldEdge. The edge's two vertex indices become a 2-tuple, and
  // PyTuple_SET_ITEM steals each released reference.
  PyObject* operator()(const MeshIssue& issue) const {
    if (auto* i = std::get_if<IndexOutOfBounds>(&issue)) return fill(oob_, {number(i->index)});
    if (auto* t = std::get_if<DegenerateTriangle>(&issue)) return fill(degenerate_, {number(t->triangle)});
    if (auto* v = std::get_if<DuplicateVertex>(&issue))
      return fill(duplicate_, {number(v->first), number(v->duplicate)});
    const auto& e = std::get<NonManifoldEdge>(issue);
    PyRef edge = check(PyTuple_New(2));
    PyTuple_SET_ITEM(edge.get(), 0, number(e.edge[0]).release());
    PyTuple_SET_ITEM(edge.get(), 1, number(e.edge[1]).release());
    return fill(manifold_, {std::move(edge), number(e.count)});
  }

 private:
  struct Kind {
    PyRef dict;                 // {"type": name, field: None, ...}
    std::vector<PyRef> fields;  // the field keys, in order
  };

  static PyRef text(const char* s) { return check(PyUnicode_InternFromString(s)); }
  static PyRef number(uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)); }

  // Builds {"type": type, f1: None, ...} and keeps the field keys in the Kind, so fill can pair
  // values with keys in initializer order.
  static Kind kind(const char* type, std::initializer_list<const char*> fields) {
    Kind k{check(PyDict_New()), {}};
    PyRef key = text("type"), name = text(type);
    if (PyDict_SetItem(k.dict.get(), key.get(), name.get()) < 0) throw PyErrorSet{};
    for (const char* f : fields) {
      k.fields.push_back(text(f));
      if (PyDict_SetItem(k.dict.get(), k.fields.back().get(), Py_None) < 0) throw PyErrorSet{};
    }
    return k;
  }

  // Values are matched to keys by position, so the values must not outnumber the kind's fields.
  // PyDict_SetItem adds its own reference to each value, and the new dict is returned as an owned
  // reference.
  static PyObject* fill(const Kind& k, std::initializer_list<PyRef> values) {
    PyRef d = check(PyDict_Copy(k.dict.get()));
    auto key = k.fields.begin();
    for (const PyRef& v : values)
      if (PyDict_SetItem(d.get(), (key++)->get(), v.get()) < 0) throw PyErrorSet{};
    return d.release();
  }

  Kind oob_, degenerate_, duplicate_, manifold_;
};

// Turns a bounding-box corner into a Python list of three floats. The caller runs the result
// through check.
PyObject* vec3_list(Vec3f v) { return to_py(std::vector<float>{v.x, v.y, v.z}); }

}  // namespace

// Returns {"ok", "stats", "issues"}. Positions must be float32 (N, 3); indices must be rank-2
// uint32 of any width, since only their element count is limited.
MERVANE_FUNCTION(geometry_validate_mesh_py, "(positions, indices)", "") {
  ArrayIn<float> positions = read_array_nd<float>(a[0].object, 2, a[0].name);
  ArrayIn<uint32_t> indices = read_array_nd<uint32_t>(a[1].object, 2, a[1].name);
  if (positions.shape(1) != 3) raise_value_error("positions must have shape (N, 3)");

  // Both sizes are checked before either array is copied.
  constexpr Limit kPositions{kMaxMeshVertices, "positions"}, kIndices{kMaxMeshIndices, "indices"};
  positions.rows(kPositions);
  // Indices are counted by elements, not rows, so a (1000, 3) array counts as 3000.
  check_limit(static_cast<uint64_t>(indices.size()), kIndices, "elements");
  const std::vector<Vec3f> p = read_rows<Vec3f>(positions, kPositions);
  const std::vector<uint32_t> idx = indices.to_vector(kIndices);
  const ValidationReport report = validate_mesh(p, idx);

  PyRef out = check(PyDict_New());
  dict_set(out.get(), "ok", report.ok());
  PyRef stats = check(PyDict_New());
  dict_set(stats.get(), "vertex_count", report.stats.vertex_count);
  dict_set(stats.get(), "triangle_count", report.stats.triangle_count);
  dict_set(stats.get(), "bbox_min", check(vec3_list(report.stats.bbox_min)));
  dict_set(stats.get(), "bbox_max", check(vec3_list(report.stats.bbox_max)));
  dict_set(out.get(), "stats", stats);

  const IssueBuilder build;
  // The list is sized up front. Each slot receives a new reference from the builder, which
  // PyList_SET_ITEM steals, so no extra decref is needed.
  PyRef issues = check(PyList_New(static_cast<Py_ssize_t>(report.issues.size())));
  for (size_t i = 0; i < report.issues.size(); ++i)
    PyList_SET_ITEM(issues.get(), static_cast<Py_ssize_t>(i), build(report.issues[i]));
  dict_set(out.get(), "issues", issues);
  return out.release();
}

}  // namespace mervane::py
