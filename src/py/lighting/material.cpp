// MaterialShading: a BRDF model name with six shading parameters, checked
// when made by the constructor or a static constructor.
#include "lighting/material_shading.hpp"

#include "py/class.hpp"

namespace mervane::py {
namespace {

using lighting::MaterialShading;

MaterialShading checked(std::string brdf, float roughness, float metallic, float sheen, float clearcoat,
                        float subsurface, float anisotropy) {
  auto m = lighting::make_material_shading(std::move(brdf), roughness, metallic, sheen, clearcoat, subsurface,
                                           anisotropy);
  if (!m) raise_value_error(m.error());
  return std::move(m).value();
}

MaterialShading make_material_shading(PyObject* args, PyObject* kwargs) {
  static const Signature sig{"MaterialShading.__new__",
                             {"brdf", "roughness", "metallic", "sheen", "clearcoat", "subsurface", "anisotropy"},
                             0};
  PyObject* a[7];
  parse(sig, args, kwargs, a);
  MaterialShading d;
  auto brdf = arg_or<std::string>(a[0], "brdf", d.brdf);
  float roughness = arg_or<float>(a[1], "roughness", d.roughness);
  float metallic = arg_or<float>(a[2], "metallic", d.metallic);
  float sheen = arg_or<float>(a[3], "sheen", d.sheen);
  float clearcoat = arg_or<float>(a[4], "clearcoat", d.clearcoat);
  float subsurface = arg_or<float>(a[5], "subsurface", d.subsurface);
  float anisotropy = arg_or<float>(a[6], "anisotropy", d.anisotropy);
  return checked(std::move(brdf), roughness, metallic, sheen, clearcoat, subsurface, anisotropy);
}

PyObject* new_material(MaterialShading m) {
  try {
    return new_instance(std::move(m));
  } catch (const PyErrorSet&) {
    throw Panic("Failed to create MaterialShading");
  }
}

PyObject* lambert(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"MaterialShading.lambert", {"roughness"}, 1};
    PyObject* a[1];
    parse(sig, args, nargs, kwnames, a);
    float roughness = arg<float>(a[0], "roughness");
    return new_material(checked("Lambert", roughness, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
  });
}

PyObject* phong(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"MaterialShading.phong", {"roughness", "metallic"}, 2};
    PyObject* a[2];
    parse(sig, args, nargs, kwnames, a);
    float roughness = arg<float>(a[0], "roughness");
    float metallic = arg<float>(a[1], "metallic");
    return new_material(checked("Phong", roughness, metallic, 0.0f, 0.0f, 0.0f, 0.0f));
  });
}

PyObject* disney(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{
        "MaterialShading.disney", {"roughness", "metallic", "sheen", "clearcoat", "subsurface"}, 5};
    PyObject* a[5];
    parse(sig, args, nargs, kwnames, a);
    float roughness = arg<float>(a[0], "roughness");
    float metallic = arg<float>(a[1], "metallic");
    float sheen = arg<float>(a[2], "sheen");
    float clearcoat = arg<float>(a[3], "clearcoat");
    float subsurface = arg<float>(a[4], "subsurface");
    return new_material(checked("DisneyPrincipled", roughness, metallic, sheen, clearcoat, subsurface, 0.0f));
  });
}

PyObject* anisotropic(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"MaterialShading.anisotropic", {"brdf", "roughness", "anisotropy"}, 3};
    PyObject* a[3];
    parse(sig, args, nargs, kwnames, a);
    auto brdf = arg<std::string>(a[0], "brdf");
    float roughness = arg<float>(a[1], "roughness");
    float anisotropy = arg<float>(a[2], "anisotropy");
    return new_material(checked(std::move(brdf), roughness, 0.0f, 0.0f, 0.0f, 0.0f, anisotropy));
  });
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
    c.methods = {
        static_method("lambert", lambert, "lambert(roughness)\n--\n\n"),
        static_method("phong", phong, "phong(roughness, metallic)\n--\n\n"),
        static_method("disney", disney, "disney(roughness, metallic, sheen, clearcoat, subsurface)\n--\n\n"),
        static_method("anisotropic", anisotropic, "anisotropic(brdf, roughness, anisotropy)\n--\n\n"),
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
MERVANE_CLASS(MaterialShading);
}  // namespace
