#pragma once
// The Python Scene object, shared by the files that bind its methods.
#include <initializer_list>
#include <memory>
#include <vector>

#include "py/args.hpp"
#include "py/class.hpp"
#include "scene/overlays.hpp"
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

// An (H, W, C) uint8 array with C in `channels` as tight RGBA8 rows (C = 1
// greys, C = 3 opaque). The sides are checked against the device before the copy.
scene::Rgba8Image image_to_rgba8(const scene::Scene& s, const Arg& a, std::initializer_list<int> channels,
                                 const char* rank_error, const char* channel_error);

// Raster, altitude, contour and native overlays and the terrain switch.
std::vector<PyMethodDef> scene_overlay_methods();
// Screen-space text: switch, opacity, rectangles and glyph atlas.
std::vector<PyMethodDef> scene_native_text_methods();

// Extruded 3-D text meshes.
std::vector<PyMethodDef> scene_text_mesh_methods();
// Point and spot lights, soft light radius, rectangular area lights,
// order-independent transparency and image-based lighting.
std::vector<PyMethodDef> scene_point_spot_light_methods();
std::vector<PyMethodDef> scene_soft_light_radius_methods();
std::vector<PyMethodDef> scene_ltc_area_light_methods();
std::vector<PyMethodDef> scene_dual_source_oit_methods();
std::vector<PyMethodDef> scene_ibl_methods();
// Ground plane; water surface with foam and mask; cloud shadows and realtime clouds.
std::vector<PyMethodDef> scene_ground_plane_methods();
std::vector<PyMethodDef> scene_water_surface_methods();
std::vector<PyMethodDef> scene_cloud_methods();

// Bloom, SSGI and SSR (CPU post effects).
std::vector<PyMethodDef> scene_post_effect_methods();

// Ambient occlusion.
std::vector<PyMethodDef> scene_ssao_methods();

// Planar reflections.
std::vector<PyMethodDef> scene_reflection_methods();

// Depth of field.
std::vector<PyMethodDef> scene_dof_methods();

}  // namespace mervane::py
