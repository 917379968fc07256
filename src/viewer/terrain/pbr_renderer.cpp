/*
 * Applies a SetTerrainPbr command to the viewer. When a terrain scene exists, it updates the
 * scene's PBR config, builds whichever post passes the new config enables, and prints a summary.
 * Separately, it copies any sky settings onto the viewer. Pass-creation failures are printed with
 * a "[terrain_pbr]" prefix and never stop the rest of the update.
 */
#include <cstdio>

#include "util/format.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

void execute_set_terrain_pbr(Viewer& v, const cmd::SetTerrainPbr& c) {
  if (v.terrain_viewer) {
    ViewerTerrainPbrConfig& config = v.terrain_viewer->pbr_config;
    apply_set_terrain_pbr(config, c);
    ViewerTerrainScene& scene = *v.terrain_viewer;
    // Prints only failures; a successful result prints nothing.
    auto report = [](const Result<void, std::string>& st) {
      if (!st) print_line(stderr, "[terrain_pbr] " + st.error());
    };
    // The lens pass is built once and reused by later commands. Turning lens effects off leaves
    // the built pass in the scene.
    if (config.lens_effects.enabled && !scene.post_process_pass) {
      auto made = create_post_process_pass(*scene.cache, scene.device, scene.color_format);
      if (made) scene.post_process_pass = std::move(*made);
      else report(made.error());
    }
    // Both init calls return at once when their pass already exists, so repeating the command does
    // not rebuild them.
    if (config.dof.enabled) report(init_dof_pass(scene));
    if (config.denoise.enabled) report(init_denoise_pass(scene));
    print_line(stdout, "[terrain_pbr] updated: " + pbr_summary(config));
  }
  // Sky settings apply even when there is no terrain scene.
  if (const auto& sky = c.sky) {
    v.sky_enabled = sky->enabled;
    // Turning the sky off only clears the flag; the earlier turbidity, albedo, exposure and sun
    // values stay on the viewer.
    if (sky->enabled) {
      v.sky_turbidity = sky->turbidity;
      v.sky_ground_albedo = sky->ground_albedo;
      v.sky_exposure = sky->sky_exposure;
      v.sky_sun_intensity = sky->sun_intensity;
      print_line(stdout, "[terrain] Sky enabled: turbidity=" + fmt::fixed(sky->turbidity, 1) +
                             " ground_albedo=" + fmt::fixed(sky->ground_albedo, 2) +
                             " exposure=" + fmt::fixed(sky->sky_exposure, 2));
    }
  }
}

}  // namespace mervane::viewer::terrain_scene
