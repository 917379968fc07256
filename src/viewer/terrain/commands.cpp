/*
 * Dispatches the terrain members of the command variant to the terrain scene and reports each
 * outcome as a printed line. Anything it does not handle goes to the overlay handler. The scene is
 * created by the first LoadTerrain and kept for later loads. Camera, sun and parameter commands
 * change state only once a terrain is loaded, though camera and sun still print the requested
 * values whenever a scene exists.
 */
#include "viewer/terrain/commands.hpp"

#include <cstdio>

#include "util/format.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/overlay/commands.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

void load_terrain(Viewer& v, const std::string& path) {
  print_line(stdout, "[terrain] LoadTerrain handler entry, path=" + path);
  // The scene is created once, with the surface format, and reused by every later load; if
  // creation fails nothing is stored and the next LoadTerrain tries again.
  if (!v.terrain_viewer) {
    print_line(stderr, "[DEBUG LoadTerrain] Creating new terrain_viewer");
    auto scene = create_terrain_scene(v.device, v.queue, *v.cache, v.surface_config.format);
    if (!scene) {
      print_line(stderr, "[terrain] Failed to create viewer: " + scene.error());
      return;
    }
    v.terrain_viewer = std::move(*scene);
    print_line(stderr, "[DEBUG LoadTerrain] terrain_viewer created successfully");
  } else {
    print_line(stderr, "[DEBUG LoadTerrain] terrain_viewer already exists");
  }
  // A failed DEM load keeps the scene, so the viewer can hold a scene without a terrain.
  if (auto loaded = load_dem(*v.terrain_viewer, path); !loaded) {
    print_line(stderr, "[terrain] Failed to load " + path + ": " + loaded.error());
    return;
  }
  print_line(stdout, "[terrain] Loaded: " + path);
  print_line(stderr, std::string("[DEBUG LoadTerrain] terrain_viewer has_terrain=") +
                         fmt::boolean(v.terrain_viewer->has_terrain()));
}

void set_camera(Viewer& v, const cmd::SetTerrainCamera& c) {
  if (!v.terrain_viewer) return;
  // The line below prints the command's own numbers, not what apply_set_terrain_camera stored, and
  // prints even when no terrain is loaded.
  if (v.terrain_viewer->has_terrain()) apply_set_terrain_camera(v.terrain_viewer->params, c);
  print_line(stdout, "[terrain] Camera: phi=" + fmt::fixed(c.phi_deg, 1) + "\u00b0 theta=" +
                         fmt::fixed(c.theta_deg, 1) + "\u00b0 r=" + fmt::fixed(c.radius, 1) +
                         " fov=" + fmt::fixed(c.fov_deg, 1) + "\u00b0");
}

void set_sun(Viewer& v, const cmd::SetTerrainSun& c) {
  if (!v.terrain_viewer) return;
  if (v.terrain_viewer->has_terrain()) {
    TerrainViewerParams& p = v.terrain_viewer->params;
    // The sun values are stored exactly as sent; this function applies no clamping.
    p.sun_azimuth = c.azimuth_deg;
    p.sun_elevation = c.elevation_deg;
    p.sun_intensity = c.intensity;
  }
  print_line(stdout, "[terrain] Sun: az=" + fmt::fixed(c.azimuth_deg, 1) + "\u00b0 el=" +
                         fmt::fixed(c.elevation_deg, 1) + "\u00b0 int=" + fmt::fixed(c.intensity, 2));
}

bool loaded(const Viewer& v) { return v.terrain_viewer && v.terrain_viewer->has_terrain(); }

}  // namespace

bool execute_terrain_command(Viewer& v, const ViewerCmd& command) {
  if (const auto* c = std::get_if<cmd::LoadTerrain>(&command)) {
    load_terrain(v, c->path);
  } else if (const auto* c = std::get_if<cmd::SetTerrainCamera>(&command)) {
    set_camera(v, *c);
  } else if (const auto* c = std::get_if<cmd::SetTerrainSun>(&command)) {
    set_sun(v, *c);
  } else if (const auto* c = std::get_if<cmd::SetTerrain>(&command)) {
    // Without a terrain, SetTerrain is consumed silently: returning true stops the chain and
    // nothing is printed.
    if (!loaded(v)) return true;
    apply_set_terrain(v.terrain_viewer->params, *c);
    print_line(stdout, "[terrain] " + params_line(v.terrain_viewer->params));
  } else if (std::holds_alternative<cmd::GetTerrainParams>(command)) {
    if (loaded(v)) print_line(stdout, "[terrain] " + params_line(v.terrain_viewer->params));
  } else if (const auto* c = std::get_if<cmd::SetTerrainPbr>(&command)) {
    // SetTerrainPbr is dispatched whether or not a scene or terrain exists.
    execute_set_terrain_pbr(v, *c);
  } else {
    // Only this branch can return false, when the overlay handler does not take the command
    // either.
    return execute_overlay_command(v, command);
  }
  return true;
}

}  // namespace mervane::viewer::terrain_scene
