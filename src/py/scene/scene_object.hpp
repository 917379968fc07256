#pragma once
// The Python Scene object, shared by the files that bind its methods.
#include <memory>
#include <vector>

#include "py/class.hpp"
#include "scene/scene.hpp"

namespace mervane::py {

struct SceneObject {
  std::unique_ptr<scene::Scene> native;
};

template <>
struct ClassDef<SceneObject> {
  static constexpr const char* name = "Scene";
  static void define(ClassSpec& c);
};

[[noreturn]] void raise_scene_error(const scene::SceneError& e);

// Raster, altitude, contour and native overlays and the terrain switch.
std::vector<PyMethodDef> scene_overlay_methods();
// Point and spot lights, soft light radius, rectangular area lights,
// order-independent transparency and image-based lighting.
std::vector<PyMethodDef> scene_point_spot_light_methods();
std::vector<PyMethodDef> scene_soft_light_radius_methods();
std::vector<PyMethodDef> scene_ltc_area_light_methods();
std::vector<PyMethodDef> scene_dual_source_oit_methods();
std::vector<PyMethodDef> scene_ibl_methods();

}  // namespace mervane::py
