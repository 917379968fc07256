/*
 * Copies the viewer's SSR step count, thickness and on/off flag into the effects manager. It then
 * writes the first two into the SSR renderer's settings and uploads them.
 */
#include "viewer/render/gi_uniforms.hpp"

#include "viewer/init.hpp"

namespace mervane::viewer {

void update_gi_camera_uniforms(Viewer& v) {
  if (!v.effects) return;
  screen_space::ScreenSpaceEffectsManager& m = *v.effects;
  m.ssr_max_steps = v.ssr_max_steps;
  m.ssr_thickness = v.ssr_thickness;
  m.ssr_enabled = v.ssr_enabled;
  if (!m.ssr) return;
  m.ssr->settings.max_steps = v.ssr_max_steps;
  m.ssr->settings.thickness = v.ssr_thickness;
  screen_space::upload_ssr_settings(*m.ssr, v.queue.get());
}

}  // namespace mervane::viewer
