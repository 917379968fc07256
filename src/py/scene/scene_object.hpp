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
// Ground plane; water surface with foam and mask; cloud shadows and realtime clouds.
std::vector<PyMethodDef> scene_ground_plane_methods();
std::vector<PyMethodDef> scene_water_surface_methods();
std::vector<PyMethodDef> scene_cloud_methods();

}  // namespace mervane::py
