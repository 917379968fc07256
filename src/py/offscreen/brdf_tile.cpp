// render_brdf_tile and render_brdf_tile_overrides: one shared body that turns
// model and mode names into numbers and flags, clamps the sphere sizes and
// the debug kind, and renders on the process-wide GPU context.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/gpu_context.hpp"
#include "gpu/names.hpp"
#include "offscreen/brdf_tile.hpp"
#include "offscreen/tile_options.hpp"
#include "py/numpy.hpp"
#include "py/registry.hpp"
#include "util/finite.hpp"
#include "util/log.hpp"

namespace mervane::py {
namespace {

using offscreen::BrdfTileRequest;

// Log target for the mode-mapping line written at Info level.
constexpr const char* kRenderTarget = "mervane::py_functions::brdf::render";

// Parameters shared by both functions, in order.
#define MERVANE_TILE_SIGNATURE                                                                                 \
  "(model, roughness, width, height, ndf_only=False, g_only=False, dfg_only=False, spec_only=False, "          \
  "roughness_visualize=False, exposure=1.0, light_intensity=0.8, base_color=..., clearcoat=0.0, "              \
  "clearcoat_roughness=0.0, sheen=0.0, sheen_tint=0.0, specular_tint=0.0, debug_dot_products=False, "          \
  "debug_lambert_only=False, debug_diffuse_only=False, debug_d=False, debug_spec_no_nl=False, "                \
  "debug_energy=False, debug_angle_sweep=False, debug_angle_component=2, debug_no_srgb=False, output_mode=1, " \
  "metallic_override=0.0, mode=None, wi3_debug_mode=0, wi3_debug_roughness=0.0, sphere_sectors=64, "          \
  "sphere_stacks=32"

// Number of parameters in MERVANE_TILE_SIGNATURE. convert_shared reads indices 0 to 32, and the
// overrides function's two extra arguments start at this index, so all three must change together.
constexpr size_t kSharedParams = 33;

// Everything the Python arguments say, converted in signature order.
struct TileArgs {
  // Kept as text until render_brdf_tile_core looks it up, so the error message can quote what was
  // passed.
  std::string model;
  std::optional<std::string> mode;
  BrdfTileRequest request;
};

// A value the renderer clamps to [0, 1]: NaN and infinities pass to the clamp.
float clamped_or(Arg a, float fallback) { return a ? stored_float<Stored::clamped>(a) : fallback; }

// Converts a[0] to a[32] in signature order; model, roughness, width and height are required. Each
// omitted argument takes the default written in the signature. Name lookups and size clamping
// happen later, in render_brdf_tile_core.
TileArgs convert_shared(const Args& a) {
  TileArgs t;
  BrdfTileRequest& r = t.request;
  t.model = arg<std::string>(a[0]);
  r.roughness = stored_float<Stored::clamped>(a[1]);
  r.width = arg<uint32_t>(a[2]);
  r.height = arg<uint32_t>(a[3]);
  r.ndf_only = arg_or<bool>(a[4], false);
  r.g_only = arg_or<bool>(a[5], false);
  r.dfg_only = arg_or<bool>(a[6], false);
  r.spec_only = arg_or<bool>(a[7], false);
  r.roughness_visualize = arg_or<bool>(a[8], false);
  // Exposure and light intensity fall back to 1.0 and 0.8 only when omitted; a given value is
  // stored through Stored::at_least.
  r.exposure = a[9] ? stored_float<Stored::at_least>(a[9]) : 1.0f;
  r.light_intensity = a[10] ? stored_float<Stored::at_least>(a[10]) : 0.8f;
  using Rgb = std::array<float, 3>;
  // Defaults to mid grey (0.5, 0.5, 0.5); a given colour is read as three components through
  // finite_arg_or.
  r.base_color = finite_arg_or<Rgb>(a[11], Rgb{0.5f, 0.5f, 0.5f});
  r.clearcoat = clamped_or(a[12], 0.0f);
  r.clearcoat_roughness = clamped_or(a[13], 0.0f);
  r.sheen = clamped_or(a[14], 0.0f);
  r.sheen_tint = clamped_or(a[15], 0.0f);
  r.specular_tint = clamped_or(a[16], 0.0f);
  r.debug_dot_products = arg_or<bool>(a[17], false);
  r.debug_lambert_only = arg_or<bool>(a[18], false);
  r.debug_diffuse_only = arg_or<bool>(a[19], false);
  r.debug_d = arg_or<bool>(a[20], false);
  r.debug_spec_no_nl = arg_or<bool>(a[21], false);
  r.debug_energy = arg_or<bool>(a[22], false);
  r.debug_angle_sweep = arg_or<bool>(a[23], false);
  r.debug_angle_component = arg_or<uint32_t>(a[24], 2);
  r.debug_no_srgb = arg_or<bool>(a[25], false);
  r.output_mode = arg_or<uint32_t>(a[26], 1);
  r.metallic_override = clamped_or(a[27], 0.0f);
  t.mode = arg_or<std::optional<std::string>>(a[28], std::nullopt);
  r.wi3_debug_mode = arg_or<uint32_t>(a[29], 0);
  // NaN at its lower bound 0, so that the debug push takes the roughness as
  // for any value <= 0.
  r.wi3_debug_roughness = clamp_or_low(clamped_or(a[30], 0.0f), 0.0f, 1.0f);
  r.sphere_sectors = arg_or<uint32_t>(a[31], 64);
  r.sphere_stacks = arg_or<uint32_t>(a[32], 32);
  return t;
}

// A (height, width, 4) uint8 array that takes over the bytes.
PyObject* tile_array(std::vector<uint8_t>&& bytes, uint32_t width, uint32_t height) {
  // For example, 256 x 128 needs 256 * 128 * 4 = 131072 bytes. Casting to size_t first keeps the
  // product from being computed in 32 bits.
  const size_t expected = static_cast<size_t>(width) * height * 4;
  if (bytes.size() != expected)
    raise_runtime_error("Buffer size mismatch: got " + std::to_string(bytes.size()) + " bytes, expected " +
                        std::to_string(expected));
  // The shape is rows first, (height, width, 4): four bytes per pixel, laid out row by row,
  // matching the size check above.
  return adopt_vector(std::move(bytes), {static_cast<npy_intp>(height), static_cast<npy_intp>(width), 4});
}

// TileArgs is taken by value so the request can be edited in place. The steps run in order:
// resolve the model, clamp the sphere sizes and debug kind, apply the optional mode, and only then
// settle roughness and the debug roughness, so those see the request after the mode has changed
// it.
PyObject* render_brdf_tile_core(TileArgs t, std::optional<std::array<float, 3>> light_dir, uint32_t debug_kind) {
  BrdfTileRequest& r = t.request;

  auto model = offscreen::tile_model_number(t.model);
  if (!model)
    raise_value_error("Invalid BRDF model '" + t.model + "'. Expected one of: lambert, phong, ggx, disney");
  r.model = *model;

  r.sphere_sectors = std::clamp(r.sphere_sectors, offscreen::kMinSphereSectors, offscreen::kMaxSphereSectors);
  r.sphere_stacks = std::clamp(r.sphere_stacks, offscreen::kMinSphereStacks, offscreen::kMaxSphereStacks);
  // Any debug kind above 3 becomes 3; for example, 7 renders as 3.
  debug_kind = std::min(debug_kind, 3u);

  if (t.mode) {
    if (!offscreen::apply_tile_mode(*t.mode, r))
      raise_value_error("Invalid mode '" + *t.mode +
                        "'. Expected one of: full, ndf, g, dfg, spec, roughness, lambert, d, spec_no_nl, energy, "
                        "angle_spec, angle_diffuse, angle_combined, linear, srgb");
    // Checking the level first avoids building the mapping line when Info logging is off.
    if (log::enabled(log::Level::Info))
      log::info(kRenderTarget, offscreen::mode_mapping_line(gpu::lower_ascii(*t.mode), r));
  }

  r.roughness = clamp_or_low(r.roughness, 0.0f, 1.0f);
  // With a wi3 debug mode set and a debug roughness of 0 or less, the material roughness is used
  // instead. For example, mode 1, debug 0.0 and roughness 0.4 gives 0.4, while debug 0.3 keeps
  // 0.3.
  float push = (r.wi3_debug_mode != 0 && r.wi3_debug_roughness <= 0.0f) ? r.roughness : r.wi3_debug_roughness;
  r.wi3_debug_roughness = clamp_or_low(push, 0.0f, 1.0f);

  r.overrides.light_dir = light_dir;
  r.overrides.debug_kind = debug_kind;

  // Renders with the shared context's cache and queue. A failed render becomes a RuntimeError
  // carrying the renderer's message.
  const GpuContext& ctx = gpu_context();
  auto bytes = offscreen::render_brdf_tile_offscreen(*ctx.cache, ctx.queue.get(), r);
  if (!bytes) raise_runtime_error("Failed to render BRDF tile: " + bytes.error());
  return tile_array(std::move(bytes).value(), r.width, r.height);
}

}  // namespace

// Renders with no light-direction override and debug kind 0.
MERVANE_FUNCTION(render_brdf_tile, MERVANE_TILE_SIGNATURE ")", "") {
  return render_brdf_tile_core(convert_shared(a), std::nullopt, 0);
}

MERVANE_FUNCTION(render_brdf_tile_overrides, MERVANE_TILE_SIGNATURE ", light_dir=None, debug_kind=0)", "") {
  TileArgs t = convert_shared(a);
  // The two extra arguments follow the shared ones at indices 33 and 34. An omitted light_dir
  // stays nullopt.
  auto light_dir = finite_arg_or<std::optional<std::array<float, 3>>>(a[kSharedParams], std::nullopt);
  uint32_t debug_kind = arg_or<uint32_t>(a[kSharedParams + 1], 0);
  return render_brdf_tile_core(std::move(t), light_dir, debug_kind);
}

}  // namespace mervane::py
