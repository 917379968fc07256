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

// Bloom, SSGI and SSR (CPU post effects).
std::vector<PyMethodDef> scene_post_effect_methods();

// Ambient occlusion.
std::vector<PyMethodDef> scene_ssao_methods();

// Planar reflections.
std::vector<PyMethodDef> scene_reflection_methods();

// Depth of field.
std::vector<PyMethodDef> scene_dof_methods();

}  // namespace mervane::py
