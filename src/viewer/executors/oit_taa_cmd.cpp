/*
 * Carries out the OIT and TAA commands through OitTaaExecutor, a visitor over ViewerCmd whose
 * catch-all returns false for kinds handled elsewhere. OIT settings go to the Viewer and, whenever
 * a terrain scene object exists, to that scene as well. TAA commands are routed by loaded_terrain:
 * while a terrain is loaded they act on the scene's own renderer and jitter, otherwise on the
 * Viewer's. Enabling creates the renderer lazily, and every switch resets the jitter cycle through
 * reset_jitter and re-arms the renderer through switch_renderer.
 */
#include "viewer/executors/oit_taa_cmd.hpp"

#include <memory>
#include <string>

#include "screen_space/taa/jitter.hpp"
#include "screen_space/taa/taa_renderer.hpp"
#include "util/format.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer {
namespace {

// The jitter a switch writes: the cycle restarted at frame 0, length 8,
// scale 1, on (offset of the first sample) or off (zero offset).
void reset_jitter(taa::TaaJitter& jitter, bool on) {
  // Assigning a default TaaJitter first discards any earlier scale or frame position, so a switch
  // always starts the same known cycle.
  jitter = taa::TaaJitter{};
  taa::set_jitter_enabled(jitter, on);
}

// Arms an existing renderer for a fresh history, or disarms it.
void switch_renderer(taa::TaaRenderer* renderer, bool on) {
  if (!renderer) return;
  renderer->enabled = on;
  // On enable, first_frame marks that the next frame starts with no usable history; disabling
  // leaves the flag alone.
  if (on) renderer->first_frame = true;
}

std::string weight_text(const std::unique_ptr<taa::TaaRenderer>& renderer) {
  // Reports 0.00 when no renderer exists yet, because the history weight lives only on the
  // renderer.
  return fmt::fixed(renderer ? renderer->settings.history_weight : 0.0f, 2);
}

struct OitTaaExecutor {
  Viewer& v;

  // The terrain scene when a terrain is loaded: the TAA commands' other path.
  terrain_scene::ViewerTerrainScene* loaded_terrain() {
    // A scene object with no terrain loaded does not count, so TAA commands then fall back to the
    // Viewer's path.
    return v.terrain_viewer && v.terrain_viewer->has_terrain() ? v.terrain_viewer.get() : nullptr;
  }

  bool operator()(const cmd::SetOitEnabled& c) {
    v.oit_enabled = c.enabled;
    v.oit_mode = c.mode;
    // Unlike the TAA commands, this only needs the scene object to exist, not a loaded terrain.
    if (auto& scene = v.terrain_viewer) {
      scene->wboit_enabled = c.enabled;
      scene->oit_mode = c.mode;
      print_line(stdout, std::string("[terrain_scene] OIT set: enabled=") + fmt::boolean(c.enabled) + " mode=" + c.mode);
    }
    print_line(stdout, std::string("[oit] enabled=") + fmt::boolean(c.enabled) + " mode=" + c.mode);
    return true;
  }

  bool operator()(const cmd::GetOitMode&) {
    print_line(stdout, std::string("[oit] enabled=") + fmt::boolean(v.oit_enabled) + " mode=" + v.oit_mode);
    return true;
  }

  bool operator()(const cmd::SetTaaEnabled& c) {
    // Only one path changes per command; the message is printed even when renderer creation
    // failed.
    if (auto* scene = loaded_terrain()) set_terrain_taa(*scene, c.enabled);
    else set_viewer_taa(c.enabled);
    print_line(stdout, std::string("[taa] enabled=") + fmt::boolean(c.enabled));
    return true;
  }

  bool operator()(const cmd::GetTaaStatus&) {
    // Reads only the Viewer's renderer and jitter, even while a terrain is loaded; enabled is
    // false when no renderer exists.
    print_line(stdout, std::string("[taa] enabled=") + fmt::boolean(v.taa && v.taa->enabled) +
                           " jitter_enabled=" + fmt::boolean(v.taa_jitter.enabled));
    return true;
  }

  bool operator()(const cmd::SetTaaParams& c) {
    if (auto* scene = loaded_terrain()) {
      // Without a scene renderer the weight is dropped, while the jitter scale is still stored.
      if (c.history_weight && scene->taa) taa::set_history_weight(*scene->taa, *c.history_weight);
      if (c.jitter_scale) taa::set_jitter_scale(scene->taa_jitter, *c.jitter_scale);
      // Refreshes the projection offset only when jitter is already active, so these parameters
      // never switch terrain jitter on; enable_jitter is ignored on this path.
      if (scene->jitter) scene->jitter = scene->taa_jitter.offset;
      print_line(stdout, "[terrain_taa] params updated: weight=" + weight_text(scene->taa) +
                             " jitter_scale=" + fmt::fixed(scene->taa_jitter.scale, 2));
      return true;
    }
    if (c.history_weight && v.taa) taa::set_history_weight(*v.taa, *c.history_weight);
    if (c.jitter_scale) taa::set_jitter_scale(v.taa_jitter, *c.jitter_scale);
    // An explicit enable_jitter wins; otherwise a positive scale turns a disabled jitter on.
    // Example: jitter_scale 0.5 with jitter off and no enable_jitter calls enable_jitter, while a
    // scale of 0 leaves it off.
    if (c.enable_jitter) taa::set_jitter_enabled(v.taa_jitter, *c.enable_jitter);
    else if (c.jitter_scale && *c.jitter_scale > 0.0f && !v.taa_jitter.enabled) taa::enable_jitter(v.taa_jitter);
    print_line(stdout, "[taa] params updated: weight=" + weight_text(v.taa) + " jitter_scale=" +
                           fmt::fixed(v.taa_jitter.scale, 2) + " jitter_enabled=" + fmt::boolean(v.taa_jitter.enabled));
    return true;
  }

  template <typename Other>
  bool operator()(const Other&) {
    return false;
  }

 private:
  void set_viewer_taa(bool on) {
    // The renderer is created only on the first enable, at the current surface size; later enables
    // reuse it.
    if (on && !v.taa) {
      auto made = taa::create_taa_renderer(*v.cache, v.surface_config.width, v.surface_config.height);
      // Returning before switch_renderer and reset_jitter leaves TAA off and the jitter untouched
      // when creation fails.
      if (!made) {
        print_line(stderr, "[taa] Failed to create TAA renderer: " + made.error().display());
        return;
      }
      v.taa = std::move(*made);
    }
    switch_renderer(v.taa.get(), on);
    reset_jitter(v.taa_jitter, on);
  }

  void set_terrain_taa(terrain_scene::ViewerTerrainScene& scene, bool on) {
    // When depth_width is still 0 the renderer is created at 1920x1080; otherwise the scene's
    // depth size is used.
    if (on && !scene.taa) {
      // The scene knows its size from its first on-screen frame.
      const bool sized = scene.depth_width != 0;
      const uint32_t w = sized ? scene.depth_width : 1920, h = sized ? scene.depth_height : 1080;
      auto made = taa::create_taa_renderer(*scene.cache, w, h);
      if (!made) {
        print_line(stderr, "[terrain_taa] Failed to create TAA renderer: " + made.error().display());
        return;
      }
      scene.taa = std::move(*made);
      print_line(stdout, "[terrain_taa] TAA renderer initialized (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    }
    // Disabling with no renderer still resets the jitter and clears scene.jitter, so the
    // projection stops jittering.
    switch_renderer(scene.taa.get(), on);
    reset_jitter(scene.taa_jitter, on);
    // The scene's own renders read the projection jitter from here.
    if (on) scene.jitter = scene.taa_jitter.offset;
    else scene.jitter.reset();
    print_line(stdout, on ? "[terrain_taa] TAA enabled with jitter" : "[terrain_taa] TAA disabled");
  }
};

}  // namespace

bool execute_oit_taa_cmd(Viewer& viewer, const ViewerCmd& command) {
  return std::visit(OitTaaExecutor{viewer}, command);
}

}  // namespace mervane::viewer
