// ShadowSettings: a shadow-map configuration, checked when made and when its
// memory estimate is asked for.
#include "lighting/shadow_settings.hpp"

#include "py/class.hpp"

namespace mervane::py {
namespace {

using lighting::ShadowSettings;

// Starts from a default-constructed ShadowSettings, so any omitted argument keeps its member
// default. a[0] to a[8] follow the order of text_signature, from technique to moment_bias.
ShadowSettings make_shadow_settings(const Args& a) {
  ShadowSettings s;
  s.technique = arg_or<std::string>(a[0], s.technique);
  s.map_res = arg_or<uint32_t>(a[1], s.map_res);
  s.bias = finite_arg_or<float>(a[2], s.bias);
  s.normal_bias = finite_arg_or<float>(a[3], s.normal_bias);
  s.softness = finite_arg_or<float>(a[4], s.softness);
  s.pcss_blocker_radius = finite_arg_or<float>(a[5], s.pcss_blocker_radius);
  s.pcss_filter_radius = finite_arg_or<float>(a[6], s.pcss_filter_radius);
  s.light_size = finite_arg_or<float>(a[7], s.light_size);
  s.moment_bias = finite_arg_or<float>(a[8], s.moment_bias);
  // Validation runs once on the complete record, after every field is set, so checks that compare
  // fields see the final values. A failure becomes a ValueError carrying the validator's message,
  // and no object is made.
  auto checked = lighting::validate_shadow_settings(s);
  if (!checked) raise_value_error(checked.error());
  return s;
}

// Attribute assignment through field_rw does not run validate_shadow_settings. A record changed
// after construction is checked here only as far as shadow_memory_mb checks it, and its error
// becomes a ValueError.
PyObject* memory_mb(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    // borrow gives read-only access to the native record behind self; the estimate leaves the
    // settings unchanged.
    Ref<ShadowSettings> me = borrow<ShadowSettings>(self);
    auto mb = lighting::shadow_memory_mb(*me);
    if (!mb) raise_value_error(mb.error());
    return to_py(*mb);
  });
}

}  // namespace

template <>
struct ClassDef<ShadowSettings> {
  static constexpr const char* name = "ShadowSettings";
  static void define(ClassSpec& c) {
    c.text_signature =
        "(technique=\"PCF\", map_res=2048, bias=0.002, normal_bias=0.5, softness=1.25, pcss_blocker_radius=0.03, "
        "pcss_filter_radius=0.06, light_size=0.25, moment_bias=0.0005)";
    // tp_new goes through make_shadow_settings, so constructing the object is the path that runs
    // validate_shadow_settings.
    c.tp_new = constructor<ShadowSettings, make_shadow_settings>;
    c.methods = {method_noargs("memory_mb", memory_mb,
                               "memory_mb($self)\n--\n\nEstimated shadow-map memory in MiB.")};
    using S = ShadowSettings;
    // Every member is exposed read-write under its own name; these setters write the field
    // directly, without revalidation.
    c.getset = {field_rw<S, &S::technique>("technique"),
                field_rw<S, &S::map_res>("map_res"),
                field_rw<S, &S::bias>("bias"),
                field_rw<S, &S::normal_bias>("normal_bias"),
                field_rw<S, &S::softness>("softness"),
                field_rw<S, &S::pcss_blocker_radius>("pcss_blocker_radius"),
                field_rw<S, &S::pcss_filter_radius>("pcss_filter_radius"),
                field_rw<S, &S::light_size>("light_size"),
                field_rw<S, &S::moment_bias>("moment_bias")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::lighting::ShadowSettings;
// Hands ClassDef<ShadowSettings> to MERVANE_CLASS through the unqualified name brought in just
// above.
MERVANE_CLASS(ShadowSettings);
}  // namespace
