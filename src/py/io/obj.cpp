// io_import_obj_py and io_export_obj_py: OBJ files with their MTL libraries.
#include "io/obj_read.hpp"
#include "io/obj_write.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

// Exports exactly the five fields that material_from_dict reads back, under the same keys.
PyObject* material_to_dict(const io::ObjMaterial& m) {
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "name", m.name);
  dict_set(d.get(), "diffuse_color", m.diffuse_color);
  dict_set(d.get(), "ambient_color", m.ambient_color);
  dict_set(d.get(), "specular_color", m.specular_color);
  dict_set(d.get(), "diffuse_texture", m.diffuse_texture);
  return d.release();
}

// Each group name maps to a new uint32 array built from that group's entries; the dict takes its
// own references to key and value.
PyObject* groups_to_dict(const io::TriangleGroups& groups) {
  PyRef d = check(PyDict_New());
  for (const auto& [name, list] : groups) {
    PyRef key = check(to_py(name));
    PyRef value = check(make_array<uint32_t>({static_cast<npy_intp>(list.size())}, list.data()));
    if (PyDict_SetItem(d.get(), key.get(), value.get()) < 0) throw PyErrorSet{};
  }
  return d.release();
}

// None (or left out) or a list, else the argument TypeError.
bool optional_list_arg(Arg a) {
  // Omitted or None returns false and a list returns true; anything else raises the conversion
  // TypeError, which is re-labelled with the argument name before it propagates.
  if (!a.given()) return false;
  if (PyList_Check(a.object)) return true;
  try {
    raise_conversion(a.object, "PyList");
  } catch (const PyErrorSet&) {
    wrap_argument_error(a.name);
    throw;
  }
}

bool optional_dict_arg(Arg a) {
  if (!a.given()) return false;
  // check_dict_arg raises for anything that is not a dict.
  check_dict_arg(a.object, a.name);
  return true;
}

// dict.get(key) converted, `fallback` when the key is missing.
template <class T>
T item_or(PyObject* dict, const char* key, T fallback) {
  // The reference is borrowed and is not released; a key that is present with value None still
  // goes through from_py.
  PyObject* v = PyDict_GetItemString(dict, key);  // borrowed
  if (!v) return fallback;
  return from_py<T>(v);
}

io::ObjMaterial material_from_dict(PyObject* item) {
  // Keys that are missing take these defaults: a 0.8 grey diffuse, black ambient and specular, and
  // no texture.
  if (!PyDict_Check(item)) raise_conversion(item, "PyDict");
  io::ObjMaterial m;
  m.name = item_or<std::string>(item, "name", "");
  m.diffuse_color = item_or<std::array<float, 3>>(item, "diffuse_color", {0.8f, 0.8f, 0.8f});
  m.ambient_color = item_or<std::array<float, 3>>(item, "ambient_color", {0, 0, 0});
  m.specular_color = item_or<std::array<float, 3>>(item, "specular_color", {0, 0, 0});
  m.diffuse_texture = item_or<std::optional<std::string>>(item, "diffuse_texture", std::nullopt);
  return m;
}

// A group dict: str -> contiguous one-dimensional uint32 array.
io::TriangleGroups extract_triangle_groups(PyObject* dict) {
  io::TriangleGroups out;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    std::string name = from_py<std::string>(key);
    // Each value must be a one-dimensional uint32 array, and it must also be C-contiguous.
    ArrayIn<uint32_t> a = read_array_nd<uint32_t>(value, 1);
    if (!a.c_contiguous()) raise_type_error("The given array is not contiguous");
    // Every entry is a triangle number, so the copy is capped at kMaxMeshIndices / 3 entries and
    // labelled "group array" in errors.
    out[std::move(name)] = a.to_vector({kMaxMeshIndices / 3, "group array"});  // triangle numbers
  }
  return out;
}

}  // namespace

MERVANE_FUNCTION(io_import_obj_py, "(path)", "") {
  const std::string path = arg<std::string>(a[0]);
  io::ObjData data = unwrap(io::read_obj(path));

  PyRef out = check(PyDict_New());
  // steal takes over the new reference that mesh_to_dict returns.
  dict_set(out.get(), "mesh", PyRef::steal(mesh_to_dict(data.mesh)));
  PyRef materials = check(PyList_New(0));
  for (const io::ObjMaterial& m : data.materials) {
    PyRef d = check(material_to_dict(m));
    if (PyList_Append(materials.get(), d.get()) < 0) throw PyErrorSet{};
  }
  dict_set(out.get(), "materials", materials);
  PyRef groups = check(groups_to_dict(data.material_groups));
  dict_set(out.get(), "groups", groups);
  dict_set(out.get(), "material_groups", groups);  // the same object under both keys
  dict_set(out.get(), "g_groups", PyRef::steal(groups_to_dict(data.g_groups)));
  dict_set(out.get(), "o_groups", PyRef::steal(groups_to_dict(data.o_groups)));
  return out.release();
}

MERVANE_FUNCTION(io_export_obj_py, "(path, mesh, materials=None, material_groups=None, g_groups=None, o_groups=None)",
                 "") {
  const std::string path = arg<std::string>(a[0]);
  // All argument types are checked before the mesh is converted, so a wrong type in a later
  // argument is reported before any error in the mesh contents.
  check_dict_arg(a[1].object, a[1].name);
  const bool has_materials = optional_list_arg(a[2]);
  bool has_group[3];
  // a[3], a[4] and a[5] are the material, g and o group dicts, in that order.
  for (int k = 0; k < 3; ++k) has_group[k] = optional_dict_arg(a[3 + k]);

  const MeshBuffers mesh = mesh_from_dict(a[1].object);
  std::vector<io::ObjMaterial> materials;
  if (has_materials) {
    // Borrowing holds the list alive while its items are converted.
    PyRef list = PyRef::borrow(a[2].object);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
      PyRef item = PyRef::borrow(PyList_GET_ITEM(list.get(), i));
      materials.push_back(material_from_dict(item.get()));
    }
  }
  io::TriangleGroups groups[3];
  for (int k = 0; k < 3; ++k)
    if (has_group[k]) groups[k] = extract_triangle_groups(a[3 + k].object);
  // Group dicts that were not given stay empty; a write failure is raised through unwrap.
  unwrap(io::write_obj(path, mesh, materials, groups[0], groups[1], groups[2]));
  Py_RETURN_NONE;
}

}  // namespace mervane::py
