// GI stack ablation: the GI composite with no effect, AO, AO + SSGI and all
// three, side by side at full size, the stage times against their budgets,
// then the component isolation.
#include <vector>

#include "viewer/gi_verification/captures/captures.hpp"
#include "viewer/gi_verification/captures/common.hpp"
#include "viewer/gi_verification/gi_composite.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/gi_verification/gi_stack_report.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/effects.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

ChainResult<void> capture_gi_stack(Viewer& v) {
  if (auto s = ensure_report_dir(); !s) return s;
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  const auto [w, h] = capture_size(v);
  GiModeGuard mode(v);  // effects, weights and SSR switch come back on every path

  struct Stage {
    bool ao, ssgi, ssr;
  };
  constexpr Stage stages[] = {{false, false, false}, {true, false, false}, {true, true, false}, {true, true, true}};
  std::vector<std::vector<uint8_t>> images;
  for (const Stage& st : stages) {
    if (auto s = set_gi_effect_mode(v, st.ao, st.ssgi, st.ssr); !s) return s;
    v.ssr_enabled = st.ssr;
    apply_ssr_settings(v);
    if (auto s = execute_gi_passes_timed(v); !s) return s;
    auto image = run_gi_composite_capture(v);
    if (!image) return image.error();
    if (image->size() < size_t(w) * h * 4) return ErrorChain("GI composite smaller than the capture size");
    images.push_back(std::move(*image));
  }
  auto path = write_full_capture(tile_grid(images, 4, 1, w, h), 4 * w, h, "p5_gi_stack_ablation.png");
  if (!path) return path.error();
  print_line(stdout, "[P5] Wrote " + *path);
  if (auto s = write_gi_stack_report(v); !s) return s;
  if (auto s = mode.finish(); !s) return s;
  return capture_gi_component_isolation(v);
}

}  // namespace mervane::viewer
