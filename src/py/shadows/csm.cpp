// The module's shadow configuration functions over the process-wide CsmState.
// Arguments are converted before the state is touched; results are built
// after its lock is released.
#include "py/registry.hpp"
#include "shadows/csm_state.hpp"

namespace {

using namespace mervane;
using namespace mervane::py;

// A refused value: ValueError with the check's message, state unchanged.
void raise_if_refused(const Result<void, std::string>& ok) {
  if (!ok) raise_value_error(ok.error());
}

MERVANE_FUNCTION(configure_csm,
                 "(cascade_count, shadow_map_size, max_shadow_distance, pcf_kernel_size, depth_bias, slope_bias, "
                 "peter_panning_offset, enable_evsm, debug_mode)",
                 "") {
  shadows::CsmConfigArgs c;
  c.cascade_count = arg<uint32_t>(a[0]);
  c.shadow_map_size = arg<uint32_t>(a[1]);
  c.max_shadow_distance = arg<float>(a[2]);
  c.pcf_kernel_size = arg<uint32_t>(a[3]);
  c.depth_bias = arg<float>(a[4]);
  c.slope_bias = arg<float>(a[5]);
  c.peter_panning_offset = arg<float>(a[6]);
  c.enable_evsm = arg<bool>(a[7]);
  c.debug_mode = arg<uint32_t>(a[8]);
  // The range checks and their texts first (a negative infinity is negative),
  // then a NaN or +inf, which they pass, is refused.
  raise_if_refused(shadows::validate_csm_config(c));
  require_finite(c.max_shadow_distance, a[2].name);
  require_finite(c.depth_bias, a[4].name);
  require_finite(c.slope_bias, a[5].name);
  require_finite(c.peter_panning_offset, a[6].name);
  raise_if_refused(shadows::configure_csm(c));
  Py_RETURN_NONE;
}

MERVANE_FUNCTION(set_csm_enabled, "(enabled)", "") {
  shadows::set_csm_enabled(arg<bool>(a[0]));
  Py_RETURN_NONE;
}

MERVANE_FUNCTION(set_csm_light_direction, "(direction)", "") {
  shadows::set_csm_light_direction(finite_arg<std::array<float, 3>>(a[0]));
  Py_RETURN_NONE;
}

MERVANE_FUNCTION(set_csm_pcf_kernel, "(kernel_size)", "") {
  raise_if_refused(shadows::set_csm_pcf_kernel(arg<uint32_t>(a[0])));
  Py_RETURN_NONE;
}

MERVANE_FUNCTION(set_csm_bias_params, "(depth_bias, slope_bias, peter_panning_offset)", "") {
  const std::array<float, 3> v = {arg<float>(a[0]), arg<float>(a[1]), arg<float>(a[2])};
  raise_if_refused(shadows::check_csm_biases(v[0], v[1], v[2]));  // as in configure_csm
  for (size_t i = 0; i < 3; ++i) require_finite(v[i], a[i].name);
  raise_if_refused(shadows::set_csm_bias_params(v[0], v[1], v[2]));
  Py_RETURN_NONE;
}

MERVANE_FUNCTION(set_csm_debug_mode, "(mode)", "") {
  raise_if_refused(shadows::set_csm_debug_mode(arg<uint32_t>(a[0])));
  Py_RETURN_NONE;
}

MERVANE_FUNCTION_NOARGS(get_csm_cascade_info, "") {
  const std::vector<shadows::CsmCascade> table = shadows::csm_cascade_info();
  std::vector<std::array<float, 3>> rows;
  rows.reserve(table.size());
  for (const shadows::CsmCascade& c : table) rows.push_back({c.near_distance, c.far_distance, c.texel_size});
  return to_py(rows);
}

MERVANE_FUNCTION_NOARGS(validate_csm_peter_panning, "") { return to_py(shadows::validate_csm_peter_panning()); }

}  // namespace
