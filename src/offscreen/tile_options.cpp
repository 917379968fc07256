/*
 * Maps the string names of tile models and view modes onto model numbers and the flags of a
 * BrdfTileRequest, and formats the resulting flags as one log line. Only the six view modes go
 * through set_view and so reset one another; every other mode sets its own flags on top of
 * whatever the request already holds.
 */
#include "offscreen/tile_options.hpp"

#include <sstream>

#include "gpu/names.hpp"
#include "util/format.hpp"

namespace mervane::offscreen {
namespace {

// The five exclusive views of the top of the mode table.
enum class View { None, Ndf, G, Dfg, Spec, Roughness };

// Exactly one of the five flags ends up true, or none for View::None, so these views never
// combine.
void set_view(BrdfTileRequest& r, View v) {
  r.ndf_only = v == View::Ndf;
  r.g_only = v == View::G;
  r.dfg_only = v == View::Dfg;
  r.spec_only = v == View::Spec;
  r.roughness_visualize = v == View::Roughness;
}

// Component 0 is chosen by "angle_spec", 1 by "angle_diffuse" and 2 by "angle" or
// "angle_combined".
void angle_sweep(BrdfTileRequest& r, uint32_t component) {
  r.debug_angle_sweep = true;
  r.debug_angle_component = component;
}

}  // namespace

std::optional<uint32_t> tile_model_number(std::string_view name) {
  const std::string n = gpu::lower_ascii(name);
  if (n == "lambert") return kTileModelLambert;
  if (n == "phong") return kTileModelPhong;
  if (n == "ggx") return kTileModelGgx;
  if (n == "disney") return kTileModelDisney;
  return std::nullopt;
}

bool apply_tile_mode(std::string_view mode, BrdfTileRequest& r) {
  const std::string m = gpu::lower_ascii(mode);
  // Calls accumulate: "lambert" then "ndf" leaves debug_lambert_only true alongside ndf_only, and
  // "spec_no_nl" sets spec_only without clearing ndf_only or the other view flags.
  if (m == "full") set_view(r, View::None);
  else if (m == "ndf") set_view(r, View::Ndf);
  else if (m == "g") set_view(r, View::G);
  else if (m == "dfg") set_view(r, View::Dfg);
  else if (m == "spec") set_view(r, View::Spec);
  else if (m == "roughness") set_view(r, View::Roughness);
  else if (m == "lambert" || m == "flatness") r.debug_lambert_only = true;
  else if (m == "diffuse" || m == "diffuse_only") r.debug_diffuse_only = true;
  else if (m == "d" || m == "debug_d" || m == "ndf_only") r.debug_d = true;
  else if (m == "spec_no_nl") r.spec_only = r.debug_spec_no_nl = true;
  else if (m == "energy" || m == "kskd") r.debug_energy = true;
  else if (m == "angle" || m == "angle_combined") angle_sweep(r, 2);
  else if (m == "angle_spec") angle_sweep(r, 0);
  else if (m == "angle_diffuse") angle_sweep(r, 1);
  else if (m == "linear") {
    // linear and srgb each set output_mode and debug_no_srgb together, so the pair stays
    // consistent: 0 without sRGB, 1 with it.
    r.output_mode = 0;
    r.debug_no_srgb = true;
  } else if (m == "srgb") {
    r.output_mode = 1;
    r.debug_no_srgb = false;
  } else {
    return false;
  }
  return true;
}

std::string mode_mapping_line(std::string_view lowered_mode, const BrdfTileRequest& r) {
  using fmt::boolean;
  std::ostringstream s;
  // Prints the mode exactly as passed, so the caller lower-cases it first, followed by every flag
  // in a fixed order whatever mode was applied.
  s << "[M4/M2] Mode mapping applied: mode=" << lowered_mode << " -> ndf_only=" << boolean(r.ndf_only)
    << " g_only=" << boolean(r.g_only) << " dfg_only=" << boolean(r.dfg_only)
    << " spec_only=" << boolean(r.spec_only) << " roughness_visualize=" << boolean(r.roughness_visualize)
    << " lambert_only=" << boolean(r.debug_lambert_only) << " diffuse_only=" << boolean(r.debug_diffuse_only)
    << " debug_d=" << boolean(r.debug_d) << " spec_no_nl=" << boolean(r.debug_spec_no_nl)
    << " energy=" << boolean(r.debug_energy) << " angle_sweep=" << boolean(r.debug_angle_sweep)
    << " angle_comp=" << r.debug_angle_component << " no_srgb=" << boolean(r.debug_no_srgb)
    << " out_mode=" << r.output_mode;
  return s.str();
}

}  // namespace mervane::offscreen
