// SdfSceneBuilder: grows a scene step by step and hands it over once.
#include <optional>

#include "py/class.hpp"
#include "py/sdf/sdf.hpp"

namespace mervane::py {

// Open while it holds a scene; consumed after build.
struct SdfSceneBuilder {
  // Starts out holding an empty scene. build empties the optional and reset refills it, so the
  // optional itself serves as the consumed flag.
  std::optional<sdf::SdfScene> scene{std::in_place};
};

namespace {

SdfSceneBuilder make_builder(const Args&) { return {}; }

// Every mutating path goes through this check. After build, each add_ or operation call raises
// RuntimeError "builder consumed" until reset is called.
sdf::SdfScene& open_scene(SdfSceneBuilder& b) {
  if (!b.scene) raise_runtime_error("builder consumed");
  return *b.scene;
}

// Every changing method: exclusive borrow, the arguments in order, then the
// consumed test.
template <size_t Kind>
PyObject* add_primitive(PyObject* self, const Args& a) {
  RefMut<SdfSceneBuilder> me = borrow_mut<SdfSceneBuilder>(self);
  // Kind indexes kPrimitiveKindTable, the table shared with SdfPrimitive's class methods. The
  // row's reader builds the record, and the value from add_primitive goes back to Python.
  const sdf::SdfPrimitive primitive = kPrimitiveKindTable[Kind].read(a);
  return to_py(open_scene(*me).add_primitive(primitive));
}

// Operation codes at or above kSmoothUnion read an extra smoothing argument, which moves
// material_id from index 2 to 3. For example, kSmoothUnion reads (left, right, smoothing,
// material_id). Operations below it pass a smoothing of 0.0.
template <uint32_t Operation>
PyObject* add_operation(PyObject* self, const Args& a) {
  RefMut<SdfSceneBuilder> me = borrow_mut<SdfSceneBuilder>(self);
  const auto left = arg<uint32_t>(a[0]);
  const auto right = arg<uint32_t>(a[1]);
  constexpr bool smooth = Operation >= sdf::kSmoothUnion;
  const float smoothing = smooth ? arg<float>(a[2]) : 0.0f;
  const auto material_id = arg<uint32_t>(a[smooth ? 3 : 2]);
  return to_py(open_scene(*me).add_operation(Operation, left, right, smoothing, material_id));
}

PyObject* build(PyObject* self, PyObject*) {
  return guard([&] {
    RefMut<SdfSceneBuilder> me = borrow_mut<SdfSceneBuilder>(self);
    // The scene is moved out and the optional is then reset, so it ends up empty. A second build
    // raises "builder consumed".
    sdf::SdfScene scene = std::move(open_scene(*me));
    me->scene.reset();
    return new_scene_object(std::move(scene));
  });
}

PyObject* reset(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    RefMut<SdfSceneBuilder> me = borrow_mut<SdfSceneBuilder>(self);
    // emplace replaces whatever is held, consumed or not, with a fresh empty scene. This also
    // discards any additions that were never built.
    me->scene.emplace();
    Py_RETURN_NONE;
  });
}

// Creates the method for table row Kind, named from the row as "SdfSceneBuilder.add_<kind>" with
// the row's params. For example, row 0 gives add_sphere with "($self, center, radius,
// material_id)".
template <size_t Kind>
PyMethodDef add_method() {
  const PrimitiveKind& k = kPrimitiveKindTable[Kind];
  // The method keeps pointing into its name, so it lives with the type.
  const auto* function = new std::string(std::string("SdfSceneBuilder.add_") + k.name);
  return method<add_primitive<Kind>>(function->c_str(), signature_text("$self", k.params).c_str());
}

// The published signature uses the same kSmoothUnion test as add_operation, so the signature text
// and the argument reading stay in step.
template <uint32_t Operation>
PyMethodDef operation_method(const char* function) {
  const char* params =
      Operation >= sdf::kSmoothUnion ? "left, right, smoothing, material_id" : "left, right, material_id";
  return method<add_operation<Operation>>(function, signature_text("$self", params).c_str());
}

}  // namespace

template <>
struct ClassDef<SdfSceneBuilder> {
  static constexpr const char* name = "SdfSceneBuilder";
  static void define(ClassSpec& c) {
    c.text_signature = "()";
    c.tp_new = constructor<SdfSceneBuilder, make_builder>;
    // Indices 0 to 5 follow the table rows: sphere, box, cylinder, plane, torus, capsule.
    c.methods = {add_method<0>(),
                 add_method<1>(),
                 add_method<2>(),
                 add_method<3>(),
                 add_method<4>(),
                 add_method<5>(),
                 operation_method<sdf::kUnion>("SdfSceneBuilder.union"),
                 operation_method<sdf::kIntersection>("SdfSceneBuilder.intersect"),
                 operation_method<sdf::kSubtraction>("SdfSceneBuilder.subtract"),
                 operation_method<sdf::kSmoothUnion>("SdfSceneBuilder.smooth_union"),
                 operation_method<sdf::kSmoothIntersection>("SdfSceneBuilder.smooth_intersection"),
                 operation_method<sdf::kSmoothSubtraction>("SdfSceneBuilder.smooth_subtraction"),
                 method_noargs("build", build, "build($self)\n--\n\n"),
                 method_noargs("reset", reset, "reset($self)\n--\n\n")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::py::SdfSceneBuilder;
MERVANE_CLASS(SdfSceneBuilder);
}  // namespace
