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

// Extruded 3-D text meshes.
std::vector<PyMethodDef> scene_text_mesh_methods();

}  // namespace mervane::py
