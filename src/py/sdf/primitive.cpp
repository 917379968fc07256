// SdfPrimitive: one analytic solid, made only by its class methods.
#include "py/class.hpp"
#include "py/path_tracing/camera_dict.hpp"
#include "py/sdf/sdf.hpp"

namespace mervane::py {

using sdf::SdfPrimitive;

namespace {

// Each reader converts its arguments in signature order.
SdfPrimitive read_sphere(const Args& a) {
  const Vec3f center = vec3_tuple_arg(a[0]);
  const auto radius = arg<float>(a[1]);
  // material_id is converted last, inside the call, after center and radius have already been
  // read.
  return sdf::make_sphere(center, radius, arg<uint32_t>(a[2]));
}

SdfPrimitive read_box(const Args& a) {
  const Vec3f center = vec3_tuple_arg(a[0]);
  const Vec3f extents = vec3_tuple_arg(a[1]);
  return sdf::make_box(center, extents, arg<uint32_t>(a[2]));
}

SdfPrimitive read_cylinder(const Args& a) {
  const Vec3f center = vec3_tuple_arg(a[0]);
  const auto radius = arg<float>(a[1]);
  const auto height = arg<float>(a[2]);
  return sdf::make_cylinder(center, radius, height, arg<uint32_t>(a[3]));
}

SdfPrimitive read_plane(const Args& a) {
  // The plane takes a normal and a distance instead of a center, and both are passed to make_plane
  // as given.
  const Vec3f normal = vec3_tuple_arg(a[0]);
  const auto distance = arg<float>(a[1]);
  return sdf::make_plane(normal, distance, arg<uint32_t>(a[2]));
}

SdfPrimitive read_torus(const Args& a) {
  const Vec3f center = vec3_tuple_arg(a[0]);
  const auto major_radius = arg<float>(a[1]);
  const auto minor_radius = arg<float>(a[2]);
  return sdf::make_torus(center, major_radius, minor_radius, arg<uint32_t>(a[3]));
}

SdfPrimitive read_capsule(const Args& a) {
  const Vec3f point_a = vec3_tuple_arg(a[0]);
  const Vec3f point_b = vec3_tuple_arg(a[1]);
  const auto radius = arg<float>(a[2]);
  return sdf::make_capsule(point_a, point_b, radius, arg<uint32_t>(a[3]));
}

// Backs every SdfPrimitive class method. The type argument is ignored, and the record read for row
// Kind is wrapped in a new SdfPrimitive object.
template <size_t Kind>
PyObject* make_primitive(PyObject*, const Args& a) {
  return new_instance_or_panic(kPrimitiveKindTable[Kind].read(a));
}

// Creates the class method "SdfPrimitive.<kind>" with signature "($type, <params>)". For example,
// row 1 gives box with "($type, center, extents, material_id)".
template <size_t Kind>
PyMethodDef kind_method() {
  const PrimitiveKind& k = kPrimitiveKindTable[Kind];
  // The method keeps pointing into its name, so it lives with the type.
  const auto* function = new std::string(std::string("SdfPrimitive.") + k.name);
  return class_method<make_primitive<Kind>>(function->c_str(), signature_text("$type", k.params).c_str());
}

}  // namespace

// Row order fixes the Kind indices used both here and by SdfSceneBuilder. Each params string is
// published as a signature, so it must match the argument order its reader converts.
const PrimitiveKind kPrimitiveKindTable[kPrimitiveKinds] = {
    {"sphere", "center, radius, material_id", read_sphere},
    {"box", "center, extents, material_id", read_box},
    {"cylinder", "center, radius, height, material_id", read_cylinder},
    {"plane", "normal, distance, material_id", read_plane},
    {"torus", "center, major_radius, minor_radius, material_id", read_torus},
    {"capsule", "point_a, point_b, radius, material_id", read_capsule},
};

template <>
struct ClassDef<SdfPrimitive> {
  static constexpr const char* name = "SdfPrimitive";
  static void define(ClassSpec& c) {
    c.methods = {kind_method<0>(), kind_method<1>(), kind_method<2>(),
                 kind_method<3>(), kind_method<4>(), kind_method<5>()};
    // Both getters are read-only views of fields on the stored record.
    c.getset = {field_ro<SdfPrimitive, &SdfPrimitive::primitive_type>("primitive_type"),
                field_ro<SdfPrimitive, &SdfPrimitive::material_id>("material_id")};
  }
};

// The record is returned by value, so the caller holds a copy and no borrow of the Python object
// outlives the call.
SdfPrimitive primitive_arg(Arg a) { return *borrow_arg<SdfPrimitive>(a); }

}  // namespace mervane::py

namespace {
using mervane::sdf::SdfPrimitive;
MERVANE_CLASS(SdfPrimitive);
}  // namespace
