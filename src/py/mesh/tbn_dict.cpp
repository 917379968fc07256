/*
 * Builds a nested structure of Python lists, dicts and numbers from a TBN mesh: the "vertices"
 * list has one dict per vertex, "indices" is a flat list, and "tbn_data" has one dict per frame.
 * dicts creates and fills the per-item dicts, holding each in a PyRef so those already made are
 * released if a later fill raises. Each per-item dict gets its own keys before the list is stored
 * in the outer dict.
 */
#include "py/mesh/tbn_dict.hpp"

#include <vector>

#include "py/convert.hpp"

namespace mervane::py {
namespace {

// Vec3f to a three-float vector, the form dict_set receives for position, normal, tangent and
// bitangent.
std::vector<float> floats(Vec3f v) { return {v.x, v.y, v.z}; }

// One new dict per item, filled by `fill`; converts to a Python list.
template <class T, class F>
std::vector<PyRef> dicts(std::span<const T> items, F fill) {
  std::vector<PyRef> out;
  // One dict per item, so the final size is known before the loop.
  out.reserve(items.size());
  for (const T& item : items) {
    PyRef d = check(PyDict_New());
    fill(d.get(), item);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

PyObject* tbn_mesh_to_dict(std::span<const tbn::TbnVertex> vertices, std::span<const uint32_t> indices,
                           std::span<const tbn::TbnData> data) {
  // Keys are set in a fixed order: vertices, indices, tbn_data. Each dict_set call finishes before
  // the next begins.
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "vertices", dicts(vertices, [](PyObject* e, const tbn::TbnVertex& v) {
             dict_set(e, "position", floats(v.position));
             dict_set(e, "normal", floats(v.normal));
             dict_set(e, "uv", std::vector<float>{v.uv.x, v.uv.y});
           }));
  // The span is copied into a std::vector<uint32_t> for dict_set.
  dict_set(d.get(), "indices", std::vector<uint32_t>(indices.begin(), indices.end()));
  dict_set(d.get(), "tbn_data", dicts(data, [](PyObject* e, const tbn::TbnData& t) {
             dict_set(e, "tangent", floats(t.tangent));
             dict_set(e, "bitangent", floats(t.bitangent));
             dict_set(e, "normal", floats(t.normal));
             // handedness is passed to dict_set without conversion.
             dict_set(e, "handedness", t.handedness);
           }));
  // The caller receives the dict's only reference.
  return d.release();
}

}  // namespace mervane::py
