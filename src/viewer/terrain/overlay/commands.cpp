/*
 * Carries out the raster-overlay viewer commands against the loaded terrain scene. Layer edits
 * change the scene's overlay stack, mark it dirty and then call rebuild, which re-flattens the
 * composite at the terrain's width and height. Global settings change only pbr_config.overlay. The
 * stack is created lazily by the first LoadOverlay.
 */
#include "viewer/terrain/overlay/commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "util/format.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/overlay/stack/composite.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

// Rebuilds the composite at the terrain's size when a terrain is loaded.
void rebuild(ViewerTerrainScene& scene) {
  // If either the terrain or the stack is missing, nothing is touched, so any dirty flag survives
  // until a later call can build.
  if (!scene.terrain || !scene.overlay_stack) return;
  // build_overlay_composite does nothing when the stack is clean and the size is unchanged, so
  // calling it after every edit is cheap. A failure is only logged, and the stack keeps its dirty
  // flag so a later call retries.
  if (auto built = build_overlay_composite(*scene.overlay_stack, scene.terrain->width, scene.terrain->height);
      !built) {
    print_line(stderr, "[overlay] Failed to build composite: " + built.error());
  }
}

void load_overlay(Viewer& v, const cmd::LoadOverlay& c) {
  print_line(stdout, "[overlay] LoadOverlay command received: name='" + c.name + "' path='" + c.path + "'");
  if (!v.terrain_viewer) {
    print_line(stderr, "[overlay] No terrain loaded - load terrain first (terrain_viewer is None)");
    return;
  }
  ViewerTerrainScene& scene = *v.terrain_viewer;
  print_line(stdout, "[overlay] terrain_viewer exists, calling add_overlay_image...");
  // The first load creates the stack from the scene's device, queue and pipeline cache. If that
  // fails, nothing is stored and the next LoadOverlay tries again.
  if (!scene.overlay_stack) {
    auto stack = create_overlay_stack(scene.device, scene.queue, *scene.cache);
    if (!stack) {
      print_line(stderr, "[overlay] Failed to load '" + c.name + "': " + stack.error());
      return;
    }
    scene.overlay_stack = std::move(*stack);
  }
  // A missing opacity means fully opaque and a missing z_order means 0. On failure
  // add_overlay_image leaves the stack unchanged.
  auto id = add_overlay_image(*scene.overlay_stack, c.name, c.path, c.extent, c.opacity.value_or(1.0f),
                              c.z_order.value_or(0));
  if (!id) {
    print_line(stderr, "[overlay] Failed to load '" + c.name + "': " + id.error());
    return;
  }
  rebuild(scene);
  // This is set after the rebuild whether or not the rebuild succeeded, and regardless of the new
  // layer's opacity.
  scene.pbr_config.overlay.enabled = true;
  print_line(stdout, "[overlay] Loaded '" + c.name + "' from " + c.path + " (id=" + std::to_string(*id) + ")");
}

void remove_overlay(ViewerTerrainScene& scene, uint32_t id) {
  // Only a found id triggers a rebuild. Removing the last visible layer switches the overlay off;
  // this path never switches it on.
  if (scene.overlay_stack && remove_overlay_layer(*scene.overlay_stack, id)) {
    rebuild(scene);
    if (!any_overlay_visible(*scene.overlay_stack)) scene.pbr_config.overlay.enabled = false;
    print_line(stdout, "[overlay] Removed overlay id=" + std::to_string(id));
  } else {
    print_line(stderr, "[overlay] Overlay id=" + std::to_string(id) + " not found");
  }
}

void set_visible(ViewerTerrainScene& scene, const cmd::SetOverlayVisible& c) {
  if (scene.overlay_stack) {
    // Only a real change marks the stack dirty, so repeating the same visibility leaves the
    // following rebuild with nothing to do.
    if (OverlayStackLayer* l = find_overlay_layer(*scene.overlay_stack, c.id); l && l->visible != c.visible) {
      l->visible = c.visible;
      scene.overlay_stack->dirty = true;
    }
    rebuild(scene);
    // The enabled flag follows the layers after every visibility command, replacing whatever
    // SetOverlaysEnabled stored.
    scene.pbr_config.overlay.enabled = any_overlay_visible(*scene.overlay_stack);
  }
  print_line(stdout, "[overlay] id=" + std::to_string(c.id) + " visible=" + fmt::boolean(c.visible));
}

void set_opacity(ViewerTerrainScene& scene, const cmd::SetOverlayOpacity& c) {
  if (scene.overlay_stack) {
    const float opacity = clampf(c.opacity, 0.0f, 1.0f);
    // Changes within 0.001 are dropped. For example, with 0.5 stored, 0.5004 is ignored but 0.502
    // is stored and causes a full re-flatten.
    if (OverlayStackLayer* l = find_overlay_layer(*scene.overlay_stack, c.id);
        l && std::fabs(opacity - l->opacity) > 0.001f) {
      l->opacity = opacity;
      scene.overlay_stack->dirty = true;
    }
    rebuild(scene);
  }
  print_line(stdout, "[overlay] id=" + std::to_string(c.id) + " opacity=" + fmt::fixed(c.opacity, 2));
}

void list_overlays(const Viewer& v) {
  if (!v.terrain_viewer) {
    print_line(stdout, "[overlay] No terrain loaded");
    return;
  }
  const auto& stack = v.terrain_viewer->overlay_stack;
  if (!stack || stack->layers.empty()) {
    print_line(stdout, "[overlay] No overlays loaded");
    return;
  }
  std::string ids;
  // Ids are listed by z_order, with ties in load order. For example, ids 0 (z 2), 1 (z 0) and 2 (z
  // 0) print as [1, 2, 0].
  for (uint32_t id : overlay_ids_by_z(*stack)) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
  print_line(stdout, "[overlay] Loaded overlays: [" + ids + "]");
}

}  // namespace

bool execute_overlay_command(Viewer& v, const ViewerCmd& command) {
  // This is null without a terrain. Every family command except LoadOverlay and ListOverlays then
  // does nothing, yet the function still answers true.
  ViewerTerrainScene* scene = v.terrain_viewer.get();
  if (const auto* c = std::get_if<cmd::LoadOverlay>(&command)) {
    load_overlay(v, *c);
  } else if (const auto* c = std::get_if<cmd::RemoveOverlay>(&command)) {
    if (scene) remove_overlay(*scene, c->id);
  } else if (const auto* c = std::get_if<cmd::SetOverlayVisible>(&command)) {
    if (scene) set_visible(*scene, *c);
  } else if (const auto* c = std::get_if<cmd::SetOverlayOpacity>(&command)) {
    if (scene) set_opacity(*scene, *c);
  } else if (const auto* c = std::get_if<cmd::SetGlobalOverlayOpacity>(&command)) {
    if (!scene) return true;
    // Global opacity, enabled and solid live only in pbr_config and never touch the stack, so they
    // need no rebuild.
    scene->pbr_config.overlay.opacity = clampf(c->opacity, 0.0f, 1.0f);
    print_line(stdout, "[overlay] global opacity=" + fmt::fixed(c->opacity, 2));
  } else if (const auto* c = std::get_if<cmd::SetOverlaysEnabled>(&command)) {
    if (!scene) return true;
    scene->pbr_config.overlay.enabled = c->enabled;
    print_line(stdout, std::string("[overlay] enabled=") + fmt::boolean(c->enabled));
  } else if (const auto* c = std::get_if<cmd::SetOverlaySolid>(&command)) {
    if (!scene) return true;
    scene->pbr_config.overlay.solid = c->solid;
    print_line(stdout, std::string("[overlay] solid=") + fmt::boolean(c->solid));
  } else if (std::holds_alternative<cmd::ListOverlays>(command)) {
    list_overlays(v);
  } else {
    return false;
  }
  return true;
}

}  // namespace mervane::viewer::terrain_scene
