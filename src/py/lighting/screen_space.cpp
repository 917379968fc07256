// SSAOSettings, SSGISettings and SSRSettings: plain records of the
// screen-space effect settings.
#include "py/lighting/screen_space.hpp"

namespace mervane::py {
namespace {

using lighting::SSAOSettings;
using lighting::SSGISettings;
using lighting::SSRSettings;

SSAOSettings make_ssao(const Args& a) {
  SSAOSettings s;
  s.radius = arg_or<float>(a[0], s.radius);
  s.intensity = arg_or<float>(a[1], s.intensity);
  s.bias = arg_or<float>(a[2], s.bias);
  s.sample_count = arg_or<uint32_t>(a[3], s.sample_count);
  s.spiral_turns = arg_or<float>(a[4], s.spiral_turns);
  s.technique = arg_or<std::string>(a[5], s.technique);
  s.blur_radius = arg_or<uint32_t>(a[6], s.blur_radius);
  s.temporal_alpha = arg_or<float>(a[7], s.temporal_alpha);
  return s;
}

SSGISettings make_ssgi(const Args& a) {
  SSGISettings s;
  s.ray_steps = arg_or<uint32_t>(a[0], s.ray_steps);
  s.ray_radius = arg_or<float>(a[1], s.ray_radius);
  s.ray_thickness = arg_or<float>(a[2], s.ray_thickness);
  s.intensity = arg_or<float>(a[3], s.intensity);
  s.temporal_alpha = arg_or<float>(a[4], s.temporal_alpha);
  s.use_half_res = arg_or<bool>(a[5], s.use_half_res);
  s.ibl_fallback = arg_or<float>(a[6], s.ibl_fallback);
  return s;
}

SSRSettings make_ssr(const Args& a) {
  SSRSettings s;
  s.max_steps = arg_or<uint32_t>(a[0], s.max_steps);
  s.max_distance = arg_or<float>(a[1], s.max_distance);
  s.thickness = arg_or<float>(a[2], s.thickness);
  s.stride = arg_or<float>(a[3], s.stride);
  s.intensity = arg_or<float>(a[4], s.intensity);
  s.roughness_fade = arg_or<float>(a[5], s.roughness_fade);
  s.edge_fade = arg_or<float>(a[6], s.edge_fade);
  s.temporal_alpha = arg_or<float>(a[7], s.temporal_alpha);
  return s;
}

template <SSAOSettings (*Make)(float, float)>
PyObject* ssao_preset(PyObject*, const Args& a) {
  float radius = arg<float>(a[0]);
  float intensity = arg<float>(a[1]);
  return new_instance_or_panic(Make(radius, intensity));
}

}  // namespace

void ClassDef<SSAOSettings>::define(ClassSpec& c) {
  c.text_signature =
      "(radius=0.5, intensity=1.0, bias=0.025, sample_count=16, spiral_turns=7.0, technique=\"SSAO\", "
      "blur_radius=2, temporal_alpha=0.0)";
  c.tp_new = constructor<SSAOSettings, make_ssao>;
  c.methods = {static_method<ssao_preset<&SSAOSettings::ssao>>("SSAOSettings.ssao", "(radius, intensity)"),
               static_method<ssao_preset<&SSAOSettings::gtao>>("SSAOSettings.gtao", "(radius, intensity)")};
  using S = SSAOSettings;
  c.getset = {field_rw<S, &S::radius>("radius"),
              field_rw<S, &S::intensity>("intensity"),
              field_rw<S, &S::bias>("bias"),
              field_rw<S, &S::sample_count>("sample_count"),
              field_rw<S, &S::spiral_turns>("spiral_turns"),
              field_rw<S, &S::technique>("technique"),
              field_rw<S, &S::blur_radius>("blur_radius"),
              field_rw<S, &S::temporal_alpha>("temporal_alpha")};
}

void ClassDef<SSGISettings>::define(ClassSpec& c) {
  c.text_signature =
      "(ray_steps=24, ray_radius=5.0, ray_thickness=0.5, intensity=1.0, temporal_alpha=0.0, use_half_res=True, "
      "ibl_fallback=0.3)";
  c.tp_new = constructor<SSGISettings, make_ssgi>;
  using S = SSGISettings;
  c.getset = {field_rw<S, &S::ray_steps>("ray_steps"),
              field_rw<S, &S::ray_radius>("ray_radius"),
              field_rw<S, &S::ray_thickness>("ray_thickness"),
              field_rw<S, &S::intensity>("intensity"),
              field_rw<S, &S::temporal_alpha>("temporal_alpha"),
              field_rw<S, &S::use_half_res>("use_half_res"),
              field_rw<S, &S::ibl_fallback>("ibl_fallback")};
}

void ClassDef<SSRSettings>::define(ClassSpec& c) {
  c.text_signature =
      "(max_steps=48, max_distance=50.0, thickness=0.5, stride=1.0, intensity=1.0, roughness_fade=0.8, "
      "edge_fade=0.1, temporal_alpha=0.0)";
  c.tp_new = constructor<SSRSettings, make_ssr>;
  using S = SSRSettings;
  c.getset = {field_rw<S, &S::max_steps>("max_steps"),
              field_rw<S, &S::max_distance>("max_distance"),
              field_rw<S, &S::thickness>("thickness"),
              field_rw<S, &S::stride>("stride"),
              field_rw<S, &S::intensity>("intensity"),
              field_rw<S, &S::roughness_fade>("roughness_fade"),
              field_rw<S, &S::edge_fade>("edge_fade"),
              field_rw<S, &S::temporal_alpha>("temporal_alpha")};
}

}  // namespace mervane::py

namespace {
using mervane::lighting::SSAOSettings;
using mervane::lighting::SSGISettings;
using mervane::lighting::SSRSettings;
MERVANE_CLASS(SSAOSettings);
MERVANE_CLASS(SSGISettings);
MERVANE_CLASS(SSRSettings);
}  // namespace
