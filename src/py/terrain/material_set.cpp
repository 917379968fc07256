// MaterialSet: the terrain's material list, made only by its two factories.
#include "py/terrain/material_set.hpp"

namespace mervane::py {
namespace {

using render::MaterialSet;

// A refused factory result becomes a ValueError with its message. Otherwise the set is moved into
// a new Python object.
PyObject* new_material_set(Result<MaterialSet, std::string> made) {
  if (!made) raise_value_error(made.error());
  return new_instance(std::move(made).value());
}

// triplanar_scale, normal_strength and blend_sharpness from parameter `first`
// on: their range checks and texts first (a negative infinity fails them),
// then a NaN or infinity they pass is refused.
std::array<float, 3> triplanar_args(const Args& a, size_t first, std::array<float, 3> v) {
  // Absent arguments keep the caller's defaults in v. Example: custom passes first=3, so it reads
  // a[3], a[4] and a[5].
  for (size_t i = 0; i < 3; ++i) v[i] = arg_or<float>(a[first + i], v[i]);
  if (auto ok = render::validate_triplanar_params(v[0], v[1], v[2]); !ok) raise_value_error(ok.error());
  for (size_t i = 0; i < 3; ++i) require_finite(v[i], a[first + i].name);
  return v;
}

PyObject* terrain_default(PyObject*, const Args& a) {
  // These defaults must match the text signature, 6.0, 1.0 and 4.0, given for terrain_default in
  // define.
  const auto [triplanar_scale, normal_strength, blend_sharpness] = triplanar_args(a, 0, {6.0f, 1.0f, 4.0f});
  return new_material_set(render::terrain_default_material_set(triplanar_scale, normal_strength, blend_sharpness));
}

PyObject* custom(PyObject*, const Args& a) {
  // Only base_color must be finite here. metallic and roughness are passed on unchecked, and any
  // refusal from custom_material_set comes back as a ValueError through new_material_set.
  const auto base_color = finite_arg<std::array<float, 3>>(a[0]);
  const float metallic = arg<float>(a[1]);
  const float roughness = arg<float>(a[2]);
  // The custom factory's defaults are 1.0, 0.0 and 1.0, as in its text signature.
  const auto [triplanar_scale, normal_strength, blend_sharpness] = triplanar_args(a, 3, {1.0f, 0.0f, 1.0f});
  return new_material_set(render::custom_material_set(base_color, metallic, roughness, triplanar_scale,
                                                      normal_strength, blend_sharpness));
}

size_t material_count(const MaterialSet& s) { return s.materials.size(); }

constexpr char kTerrainDefaultDoc[] =
    "Create default terrain material set\n"
    "\n"
    "Args:\n"
    "    triplanar_scale: Texture scaling for triplanar mapping (default: 6.0)\n"
    "    normal_strength: Normal map strength multiplier (default: 1.0)\n"
    "    blend_sharpness: Triplanar blend sharpness (default: 4.0)\n"
    "\n"
    "Returns:\n"
    "    MaterialSet with rock, grass, and snow materials";

constexpr char kCustomDoc[] =
    "Create a material set with a single custom material";

}  // namespace

// No tp_new is set, so Python code gets instances only from the two static methods.
void ClassDef<MaterialSet>::define(ClassSpec& c) {
  c.doc = "Material set for terrain rendering";
  c.repr = repr<MaterialSet, render::material_set_repr>;
  c.methods = {
      static_method<terrain_default>("MaterialSet.terrain_default",
                                     "(triplanar_scale=6.0, normal_strength=1.0, blend_sharpness=4.0)",
                                     kTerrainDefaultDoc),
      static_method<custom>("MaterialSet.custom",
                            "(base_color, metallic, roughness, triplanar_scale=1.0, normal_strength=0.0, "
                            "blend_sharpness=1.0)",
                            kCustomDoc)};
  using S = MaterialSet;
  // material_count is computed from the list's size, while the other three values are read
  // straight from the stored fields.
  c.getset = {computed_ro<S, material_count>("material_count"),
              field_ro<S, &S::triplanar_scale>("triplanar_scale"),
              field_ro<S, &S::normal_strength>("normal_strength"),
              field_ro<S, &S::blend_sharpness>("blend_sharpness")};
}

}  // namespace mervane::py

namespace {
using mervane::render::MaterialSet;
MERVANE_CLASS(MaterialSet);
}  // namespace
