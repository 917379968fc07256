/*
 * Dispatches the vector-overlay commands over the ViewerCmd variant with a visitor. Each overload
 * either acts on the terrain scene's overlay stack or reports that no terrain is loaded, and a
 * catch-all template answers false for every other kind. All overlay state lives in the terrain
 * scene's stack, reached through stack(). The viewer's picking state is passed along when layers
 * are added or removed. Every handled command returns true, including those that find no terrain
 * or no layer.
 */
#include "viewer/executors/vector_overlay_cmd.hpp"

#include <string>

#include "util/format.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/scene.hpp"
#include "viewer/terrain/vector/stack.hpp"

namespace mervane::viewer {
namespace {

using terrain_scene::VectorOverlayStack;

// Formats ids as "[1, 2, 3]"; an empty vector gives "[]".
std::string id_list(const std::vector<uint32_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + std::to_string(ids[i]);
  return out + "]";
}

struct VectorOverlayExecutor {
  Viewer& v;

  // Null when no terrain is loaded or the scene has no stack yet; in this file only adding a layer
  // creates the stack.
  VectorOverlayStack* stack() { return v.terrain_viewer ? v.terrain_viewer->vector_overlays.get() : nullptr; }

  bool operator()(const cmd::AddVectorOverlay& c) {
    if (!v.terrain_viewer) {
      print_line(stderr, "[vector_overlay] No terrain loaded - load terrain first");
      return true;
    }
    terrain_scene::ViewerTerrainScene& scene = *v.terrain_viewer;
    const terrain_scene::VectorLayerRequest request{.name = c.name,
                                                    .vertices = c.vertices,
                                                    .indices = c.indices,
                                                    .primitive = c.primitive,
                                                    .drape = c.drape,
                                                    .drape_offset = c.drape_offset,
                                                    .opacity = c.opacity,
                                                    .depth_bias = c.depth_bias,
                                                    .line_width = c.line_width,
                                                    .point_size = c.point_size,
                                                    .z_order = c.z_order};
    // ensure_vector_overlay_stack creates the stack on the first add, so later commands find it
    // through stack(); the viewer's picking state goes along with the request.
    terrain_scene::add_vector_layer(terrain_scene::ensure_vector_overlay_stack(scene), scene, &v.picking, request);
    return true;
  }

  bool operator()(const cmd::RemoveVectorOverlay& c) {
    if (!v.terrain_viewer) return true;
    const std::string id = std::to_string(c.id);
    // The same "not found" message covers both a missing stack and an id the stack does not hold.
    if (VectorOverlayStack* s = stack(); s && terrain_scene::remove_vector_layer(*s, c.id, &v.picking))
      print_line(stdout, "[vector_overlay] Removed id=" + id);
    else
      print_line(stderr, "[vector_overlay] id=" + id + " not found");
    return true;
  }

  bool operator()(const cmd::SetVectorOverlayVisible& c) {
    if (!v.terrain_viewer) return true;
    // The acknowledgement below is printed even when there is no stack, so it does not confirm
    // that the id exists.
    if (VectorOverlayStack* s = stack()) terrain_scene::set_vector_layer_visible(*s, c.id, c.visible);
    print_line(stdout, "[vector_overlay] id=" + std::to_string(c.id) + " visible=" + fmt::boolean(c.visible));
    return true;
  }

  bool operator()(const cmd::SetVectorOverlayOpacity& c) {
    if (!v.terrain_viewer) return true;
    if (VectorOverlayStack* s = stack()) terrain_scene::set_vector_layer_opacity(*s, c.id, c.opacity);
    // Opacity is echoed with two decimals, e.g. 0.5 prints "opacity=0.50"; the value itself is
    // passed on unchanged.
    print_line(stdout, "[vector_overlay] id=" + std::to_string(c.id) + " opacity=" + fmt::fixed(c.opacity, 2));
    return true;
  }

  bool operator()(const cmd::ListVectorOverlays&) {
    if (!v.terrain_viewer) {
      print_line(stdout, "[vector_overlay] No terrain loaded");
      return true;
    }
    const VectorOverlayStack* s = stack();
    // An existing but emptied stack reports the same as no stack at all.
    if (!s || s->layers.empty())
      print_line(stdout, "[vector_overlay] No vector overlays loaded");
    else
      print_line(stdout, "[vector_overlay] Loaded: " + id_list(terrain_scene::vector_layer_ids(*s)));
    return true;
  }

  bool operator()(const cmd::SetVectorOverlaysEnabled& c) {
    if (!v.terrain_viewer) return true;
    if (VectorOverlayStack* s = stack()) terrain_scene::set_vector_overlays_enabled(*s, c.enabled);
    print_line(stdout, std::string("[vector_overlay] enabled=") + fmt::boolean(c.enabled));
    return true;
  }

  bool operator()(const cmd::SetGlobalVectorOverlayOpacity& c) {
    if (!v.terrain_viewer) return true;
    if (VectorOverlayStack* s = stack()) terrain_scene::set_global_vector_opacity(*s, c.opacity);
    print_line(stdout, "[vector_overlay] global opacity=" + fmt::fixed(c.opacity, 2));
    return true;
  }

  // Any other command kind lands here and answers false with no output and no effect.
  template <typename Other>
  bool operator()(const Other&) {
    return false;
  }
};

}  // namespace

bool execute_vector_overlay_cmd(Viewer& viewer, const ViewerCmd& command) {
  return std::visit(VectorOverlayExecutor{viewer}, command);
}

}  // namespace mervane::viewer
