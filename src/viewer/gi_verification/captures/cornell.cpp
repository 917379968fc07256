// Cornell split: the Cornell scene composited with AO off and on, side by
// side, and the specular-preservation verdict.
#include <string>

#include "gi_verification/meta.hpp"
#include "gi_verification/metrics.hpp"
#include "viewer/gi_verification/captures/captures.hpp"
#include "viewer/gi_verification/captures/common.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/gi_verification/scenes.hpp"
#include "viewer/gi_verification/specular_preservation.hpp"
#include "viewer/init.hpp"

namespace mervane::viewer {

namespace ss = screen_space;

namespace {

// The composited SSAO output when SSAO is listed and built, else the material.
WGPUTextureView ao_or_material_view(const Viewer& v) {
  const ss::ScreenSpaceEffectsManager& m = *v.effects;
  const bool listed = ss::effect_listed(m, ss::ScreenSpaceEffect::SSAO);
  if (listed && m.ssao) return m.ssao->targets.composited.view.get();
  return m.gbuffer.material_view.get();
}

}  // namespace

ChainResult<void> capture_cornell_split(Viewer& v) {
  auto state = build_cornell_scene(v);
  if (!state) return std::move(state).error();
  CaptureSceneGuard guard(v, std::move(*state));  // the scene comes back on every path
  render_geometry_pass_p51(v);
  if (auto s = ensure_report_dir(); !s) return s;
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  reexecute_cornell_ssao(v, v.effects->ssao ? v.effects->ssao->settings.technique : 0);
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);

  const auto [w, h] = manager_size(v);
  auto off = composite_view(v, v.effects->gbuffer.material_view.get(), 0, w, h);
  if (!off) return off.error();
  auto on = composite_view(v, ao_or_material_view(v), 0, w, h);
  if (!on) return on.error();

  const std::vector<uint8_t> split = p5::join_side_by_side(*off, *on, w, h);
  if (auto s = write_capped_capture(split, 2 * w, h, "p5_ssao_cornell.png", "[P5.1]", "Cornell"); !s) return s;
  const std::string verdict = specular_preservation_text(specular_preservation_delta(*off, *on));
  return p5::update_p5_meta([&](Json& root) { root["specular_preservation"] = verdict; });
}

}  // namespace mervane::viewer
