#pragma once
// The Python dict of a BuildingMaterial: "albedo" (tuple of three floats),
// "roughness", "metallic" and, when `full`, "ior" and "emissive".
#include "buildings/building_materials.hpp"
#include "py/convert.hpp"

namespace mervane::py {

inline PyObject* material_to_dict(const buildings::BuildingMaterial& m, bool full) {
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "albedo", m.albedo);
  dict_set(d.get(), "roughness", m.roughness);
  dict_set(d.get(), "metallic", m.metallic);
  if (full) {
    dict_set(d.get(), "ior", m.ior);
    dict_set(d.get(), "emissive", m.emissive);
  }
  return d.release();
}

}  // namespace mervane::py
