// SdfScene: a finished signed-distance scene, evaluated, bounded and copied.
#include "py/class.hpp"
#include "py/path_tracing/camera_dict.hpp"
#include "py/sdf/sdf.hpp"
#include "sdf/operations.hpp"

namespace mervane::py {

using sdf::SdfScene;

namespace {

// Creates an empty scene. Primitives and nodes come from SdfSceneBuilder, or from single_primitive
// for a one-primitive scene.
SdfScene make_scene(const Args&) { return {}; }

// Copies the argument's record into a new scene, leaving the SdfPrimitive object untouched.
PyObject* single_primitive(PyObject*, const Args& a) {
  SdfScene scene;
  scene.add_primitive(primitive_arg(a[0]));
  return new_scene_object(std::move(scene));
}

// Exclusive borrow first, then the arguments.
PyObject* set_bounds(PyObject* self, const Args& a) {
  RefMut<SdfScene> me = borrow_mut<SdfScene>(self);
  const Vec3f min = vec3_tuple_arg(a[0]);
  const Vec3f max = vec3_tuple_arg(a[1]);
  // The two corners are stored as given and replace any earlier bounds.
  me->bounds = sdf::Bounds{min, max};
  Py_RETURN_NONE;
}

// Counts are the container sizes, read under a shared borrow.
PyObject* primitive_count(PyObject* self, PyObject*) {
  return guard([&] { return to_py(borrow<SdfScene>(self)->primitives.size()); });
}

PyObject* node_count(PyObject* self, PyObject*) {
  return guard([&] { return to_py(borrow<SdfScene>(self)->nodes.size()); });
}

// Shared borrow first, then the point.
PyObject* evaluate(PyObject* self, const Args& a) {
  Ref<SdfScene> me = borrow<SdfScene>(self);
  // Returns the result of sdf::evaluate at the point as the pair (distance, material_id),
  // converted by to_py.
  const sdf::CsgResult r = sdf::evaluate(*me, vec3_tuple_arg(a[0]));
  return to_py(std::pair<float, uint32_t>(r.distance, r.material_id));
}

PyObject* in_bounds(PyObject* self, const Args& a) {
  Ref<SdfScene> me = borrow<SdfScene>(self);
  return to_py(me->in_bounds(vec3_tuple_arg(a[0])));
}

// The copy is taken while the shared borrow is held, and the new object owns it, so the clone and
// the original change independently.
PyObject* clone_scene(PyObject* self, PyObject*) {
  return guard([&] {
    SdfScene copy = *borrow<SdfScene>(self);
    return new_scene_object(std::move(copy));
  });
}

}  // namespace

template <>
struct ClassDef<SdfScene> {
  static constexpr const char* name = "SdfScene";
  static void define(ClassSpec& c) {
    c.text_signature = "()";
    c.tp_new = constructor<SdfScene, make_scene>;
    c.methods = {class_method<single_primitive>("SdfScene.single_primitive", "($type, primitive)"),
                 method<set_bounds>("SdfScene.set_bounds", "($self, min_bounds, max_bounds)"),
                 method_noargs("primitive_count", primitive_count, "primitive_count($self)\n--\n\n"),
                 method_noargs("node_count", node_count, "node_count($self)\n--\n\n"),
                 method<evaluate>("SdfScene.evaluate", "($self, point)"),
                 method<in_bounds>("SdfScene.in_bounds", "($self, point)"),
                 method_noargs("clone_scene", clone_scene, "clone_scene($self)\n--\n\n")};
  }
};

// The single place where scene objects are created, used by the builder's build, clone_scene and
// single_primitive.
PyObject* new_scene_object(SdfScene scene) { return new_instance_or_panic(std::move(scene)); }

// Dereferencing copies the scene into the return value, so the borrow lasts only for this
// statement.
SdfScene copy_scene(PyObject* o) { return *borrow<SdfScene>(o); }

}  // namespace mervane::py

namespace {
using mervane::sdf::SdfScene;
MERVANE_CLASS(SdfScene);
}  // namespace
