// SSAOSettings, SSGISettings and SSRSettings: plain records of the
// screen-space effect settings.
#include "py/lighting/screen_space.hpp"

#include "py/lighting/record_fields.hpp"

namespace mervane::py {
namespace {

using lighting::SSAOSettings;
using lighting::SSGISettings;
using lighting::SSRSettings;

using SsaoFields = RecordFields<SSAOSettings, &SSAOSettings::radius, &SSAOSettings::intensity, &SSAOSettings::bias,
                                &SSAOSettings::sample_count, &SSAOSettings::spiral_turns, &SSAOSettings::technique,
                                &SSAOSettings::blur_radius, &SSAOSettings::temporal_alpha>;
using SsgiFields = RecordFields<SSGISettings, &SSGISettings::ray_steps, &SSGISettings::ray_radius,
                                &SSGISettings::ray_thickness, &SSGISettings::intensity, &SSGISettings::temporal_alpha,
                                &SSGISettings::use_half_res, &SSGISettings::ibl_fallback>;
using SsrFields = RecordFields<SSRSettings, &SSRSettings::max_steps, &SSRSettings::max_distance, &SSRSettings::thickness,
                               &SSRSettings::stride, &SSRSettings::intensity, &SSRSettings::roughness_fade,
                               &SSRSettings::edge_fade, &SSRSettings::temporal_alpha>;

// Shared body of the SSAOSettings.ssao and SSAOSettings.gtao static methods; one instance is made
// per factory passed as Make. The two Python arguments are read positionally with finite_arg and
// passed to Make in the same order, so the "(radius, intensity)" text given to static_method must
// follow the factory's parameter order.
template <SSAOSettings (*Make)(float, float)>
PyObject* ssao_preset(PyObject*, const Args& a) {
  float radius = finite_arg<float>(a[0]);
  float intensity = finite_arg<float>(a[1]);
  // The factory's result becomes a new Python SSAOSettings object through new_instance_or_panic;
  // no validation happens here beyond the finite_arg reads.
  return new_instance_or_panic(Make(radius, intensity));
}

}  // namespace

void ClassDef<SSAOSettings>::define(ClassSpec& c) {
  // The signature text is written by hand. It lists the fields in the same order as the SsaoFields
  // alias above, so a field added to or moved in the alias needs the same change here.
  SsaoFields::define(c,
                     "(radius=0.5, intensity=1.0, bias=0.025, sample_count=16, spiral_turns=7.0, technique=\"SSAO\", "
                     "blur_radius=2, temporal_alpha=0.0)");
  // Both presets are static methods that share ssao_preset and differ only in the factory pointer.
  // Each takes radius first and intensity second, matching a[0] and a[1] in ssao_preset.
  c.methods = {static_method<ssao_preset<&SSAOSettings::ssao>>("SSAOSettings.ssao", "(radius, intensity)"),
               static_method<ssao_preset<&SSAOSettings::gtao>>("SSAOSettings.gtao", "(radius, intensity)")};
}

void ClassDef<SSGISettings>::define(ClassSpec& c) {
  // SSGISettings gets only its fields and signature; unlike SSAOSettings it has no preset methods.
  SsgiFields::define(c,
                     "(ray_steps=24, ray_radius=5.0, ray_thickness=0.5, intensity=1.0, temporal_alpha=0.0, "
                     "use_half_res=True, ibl_fallback=0.3)");
}

void ClassDef<SSRSettings>::define(ClassSpec& c) {
  // SSRSettings, like SSGISettings, is fields only; its defaults text follows the member order of
  // SsrFields.
  SsrFields::define(c,
                    "(max_steps=48, max_distance=50.0, thickness=0.5, stride=1.0, intensity=1.0, roughness_fade=0.8, "
                    "edge_fade=0.1, temporal_alpha=0.0)");
}

}  // namespace mervane::py

namespace {
using mervane::lighting::SSAOSettings;
using mervane::lighting::SSGISettings;
using mervane::lighting::SSRSettings;
// The using-declarations just above let each MERVANE_CLASS line name its type unqualified; each
// line takes one of the three ClassDef specialisations defined above.
MERVANE_CLASS(SSAOSettings);
MERVANE_CLASS(SSGISettings);
MERVANE_CLASS(SSRSettings);
}  // namespace
