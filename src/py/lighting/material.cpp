// MaterialShading: a BRDF model name with six shading parameters, checked
// when made by the constructor or a static constructor.
#include "lighting/material_shading.hpp"

#include "py/class.hpp"

namespace mervane::py {
namespace {

using lighting::MaterialShading;

// Every construction path ends here; an invalid combination becomes a ValueError with the
// validator's message.
MaterialShading checked(std::string brdf, float roughness, float metallic, float sheen, float clearcoat,
                        float subsurface, float anisotropy) {
  auto m = lighting::make_material_shading(std::move(brdf), roughness, metallic, sheen, clearcoat, subsurface,
                                           anisotropy);
  if (!m) raise_value_error(m.error());
  return std::move(m).value();
}

MaterialShading make_material_shading(const Args& a) {
  MaterialShading d;
  // Defaults come from a default-constructed MaterialShading. Each float is finite-checked first,
  // then all values are checked together.
  auto brdf = arg_or<std::string>(a[0], d.brdf);
  float roughness = finite_arg_or<float>(a[1], d.roughness);
  float metallic = finite_arg_or<float>(a[2], d.metallic);
  float sheen = finite_arg_or<float>(a[3], d.sheen);
  float clearcoat = finite_arg_or<float>(a[4], d.clearcoat);
  float subsurface = finite_arg_or<float>(a[5], d.subsurface);
  float anisotropy = finite_arg_or<float>(a[6], d.anisotropy);
  return checked(std::move(brdf), roughness, metallic, sheen, clearcoat, subsurface, anisotropy);
}

PyObject* lambert(PyObject*, const Args& a) {
  float roughness = finite_arg<float>(a[0]);
  // The unused parameters are fixed at 0; for example, lambert(0.3) validates ("Lambert", 0.3, 0,
  // 0, 0, 0, 0).
  return new_instance_or_panic(checked("Lambert", roughness, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
}

PyObject* phong(PyObject*, const Args& a) {
  float roughness = finite_arg<float>(a[0]);
  float metallic = finite_arg<float>(a[1]);
  return new_instance_or_panic(checked("Phong", roughness, metallic, 0.0f, 0.0f, 0.0f, 0.0f));
}

PyObject* disney(PyObject*, const Args& a) {
  float roughness = finite_arg<float>(a[0]);
  float metallic = finite_arg<float>(a[1]);
  float sheen = finite_arg<float>(a[2]);
  float clearcoat = finite_arg<float>(a[3]);
  float subsurface = finite_arg<float>(a[4]);
  // Anisotropy is fixed at 0 for this model.
  return new_instance_or_panic(checked("DisneyPrincipled", roughness, metallic, sheen, clearcoat, subsurface, 0.0f));
}

PyObject* anisotropic(PyObject*, const Args& a) {
  // The BRDF name comes from the caller, so make_material_shading decides whether that name allows
  // anisotropy.
  auto brdf = arg<std::string>(a[0]);
  float roughness = finite_arg<float>(a[1]);
  float anisotropy = finite_arg<float>(a[2]);
  return new_instance_or_panic(checked(std::move(brdf), roughness, 0.0f, 0.0f, 0.0f, 0.0f, anisotropy));
}

}  // namespace

template <>
struct ClassDef<MaterialShading> {
  static constexpr const char* name = "MaterialShading";
  static void define(ClassSpec& c) {
    c.text_signature =
        "(brdf=\"CookTorranceGgx\", roughness=0.5, metallic=0.0, sheen=0.0, clearcoat=0.0, subsurface=0.0, "
        "anisotropy=0.0)";
    c.tp_new = constructor<MaterialShading, make_material_shading>;
    // The four static constructors run through checked() as well.
    c.methods = {
        static_method<lambert>("MaterialShading.lambert", "(roughness)"),
        static_method<phong>("MaterialShading.phong", "(roughness, metallic)"),
        static_method<disney>("MaterialShading.disney", "(roughness, metallic, sheen, clearcoat, subsurface)"),
        static_method<anisotropic>("MaterialShading.anisotropic", "(brdf, roughness, anisotropy)"),
    };
    using M = MaterialShading;
    c.getset = {field_rw<M, &M::brdf>("brdf"),
                field_rw<M, &M::metallic>("metallic"),
                field_rw<M, &M::roughness>("roughness"),
                field_rw<M, &M::sheen>("sheen"),
                field_rw<M, &M::clearcoat>("clearcoat"),
                field_rw<M, &M::subsurface>("subsurface"),
                field_rw<M, &M::anisotropy>("anisotropy")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::lighting::MaterialShading;
// Registers the MaterialShading class with the module.
MERVANE_CLASS(MaterialShading);
}  // namespace
