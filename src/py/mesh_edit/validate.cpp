// geometry_validate_mesh_py.
#include "mesh_edit/validate.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

using namespace mesh_edit;

// Issue dicts are built by the million for soups, so their keys and type
// names are made once per call and shared.
class IssueBuilder {
 public:
  IssueBuilder()
      : type_(text("type")),
        index_(text("index")),
        triangle_(text("triangle")),
        first_(text("first")),
        duplicate_(text("duplicate")),
        edge_(text("edge")),
        count_(text("count")),
        oob_(text("index_out_of_bounds")),
        degenerate_(text("degenerate_triangle")),
        dup_(text("duplicate_vertex")),
        manifold_(text("non_manifold_edge")) {}

  PyObject* operator()(const MeshIssue& issue) const {
    PyRef d = check(PyDict_New());
    if (auto* i = std::get_if<IndexOutOfBounds>(&issue)) {
      set(d, type_, oob_);
      set(d, index_, number(i->index));
    } else if (auto* t = std::get_if<DegenerateTriangle>(&issue)) {
      set(d, type_, degenerate_);
      set(d, triangle_, number(t->triangle));
    } else if (auto* v = std::get_if<DuplicateVertex>(&issue)) {
      set(d, type_, dup_);
      set(d, first_, number(v->first));
      set(d, duplicate_, number(v->duplicate));
    } else if (auto* e = std::get_if<NonManifoldEdge>(&issue)) {
      set(d, type_, manifold_);
      PyRef edge = check(PyTuple_New(2));
      PyTuple_SET_ITEM(edge.get(), 0, number(e->edge[0]).release());
      PyTuple_SET_ITEM(edge.get(), 1, number(e->edge[1]).release());
      set(d, edge_, edge);
      set(d, count_, number(e->count));
    }
    return d.release();
  }

 private:
  static PyRef text(const char* s) { return check(PyUnicode_InternFromString(s)); }
  static PyRef number(uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)); }
  static void set(const PyRef& d, const PyRef& key, const PyRef& value) {
    if (PyDict_SetItem(d.get(), key.get(), value.get()) < 0) throw PyErrorSet{};
  }

  PyRef type_, index_, triangle_, first_, duplicate_, edge_, count_;
  PyRef oob_, degenerate_, dup_, manifold_;
};

PyObject* vec3_list(Vec3f v) { return to_py(std::vector<float>{v.x, v.y, v.z}); }

}  // namespace

MERVANE_FUNCTION(geometry_validate_mesh_py, "(positions, indices)", "") {
  static const Signature sig{"geometry_validate_mesh_py", {"positions", "indices"}, 2};
  PyObject* a[2];
  parse(sig, args, nargs, kwnames, a);
  ArrayIn<float> positions = read_array_nd<float>(a[0], 2, "positions");
  ArrayIn<uint32_t> indices = read_array_nd<uint32_t>(a[1], 2, "indices");
  if (positions.shape(1) != 3) raise_value_error("positions must have shape (N, 3)");

  const std::vector<Vec3f> p = read_rows<Vec3f>(positions);
  const std::vector<uint32_t> idx = indices.to_vector();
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
  PyRef issues = check(PyList_New(static_cast<Py_ssize_t>(report.issues.size())));
  for (size_t i = 0; i < report.issues.size(); ++i)
    PyList_SET_ITEM(issues.get(), static_cast<Py_ssize_t>(i), build(report.issues[i]));
  dict_set(out.get(), "issues", issues);
  return out.release();
}

}  // namespace mervane::py
