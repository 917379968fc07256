// VolumetricSettings: a plain record of volumetric fog with light shafts.
#include "lighting/volumetrics.hpp"

#include "py/class.hpp"
#include "py/lighting/sequence_field.hpp"

namespace mervane::py {
namespace {

using lighting::VolumetricSettings;
using Rgb = FixedSequence<float, 3>;

// a[0] to a[13] follow the order of the class's text_signature. Each omitted argument keeps the
// default-constructed value. The fourteen reads are independent and no field is checked against
// another.
VolumetricSettings make_volumetric(const Args& a) {
  VolumetricSettings v;
  v.density = finite_arg_or<float>(a[0], v.density);
  v.height_falloff = finite_arg_or<float>(a[1], v.height_falloff);
  v.phase_g = finite_arg_or<float>(a[2], v.phase_g);
  // max_steps is the one integer field; it is read with arg_or<uint32_t> instead of finite_arg_or.
  v.max_steps = arg_or<uint32_t>(a[3], v.max_steps);
  v.start_distance = finite_arg_or<float>(a[4], v.start_distance);
  v.max_distance = finite_arg_or<float>(a[5], v.max_distance);
  v.absorption = finite_arg_or<float>(a[6], v.absorption);
  v.sun_intensity = finite_arg_or<float>(a[7], v.sun_intensity);
  // Colours pass through the Rgb wrapper, so the argument must convert as a three-float sequence;
  // .items puts the array back into the member. ambient_color below works the same way.
  v.scattering_color = finite_arg_or<Rgb>(a[8], Rgb{v.scattering_color}).items;
  v.temporal_alpha = finite_arg_or<float>(a[9], v.temporal_alpha);
  v.ambient_color = finite_arg_or<Rgb>(a[10], Rgb{v.ambient_color}).items;
  // use_shadows and phase_function are read with plain arg_or, so no finiteness check applies to
  // them.
  v.use_shadows = arg_or<bool>(a[11], v.use_shadows);
  v.jitter_strength = finite_arg_or<float>(a[12], v.jitter_strength);
  v.phase_function = arg_or<std::string>(a[13], v.phase_function);
  return v;
}

// Static preset: both numbers are read with finite_arg and passed to
// VolumetricSettings::with_god_rays in order, density then phase_g; the result becomes a new
// Python object.
PyObject* with_god_rays(PyObject*, const Args& a) {
  float density = finite_arg<float>(a[0]);
  float phase_g = finite_arg<float>(a[1]);
  return new_instance_or_panic(VolumetricSettings::with_god_rays(density, phase_g));
}

// Single-argument preset: only density is read, and uniform_fog decides the rest.
PyObject* uniform_fog(PyObject*, const Args& a) {
  float density = finite_arg<float>(a[0]);
  return new_instance_or_panic(VolumetricSettings::uniform_fog(density));
}

}  // namespace

template <>
struct ClassDef<VolumetricSettings> {
  static constexpr const char* name = "VolumetricSettings";
  static void define(ClassSpec& c) {
    // The two "..." entries stand for the three-float colour defaults taken from
    // VolumetricSettings. The order must match a[0] to a[13] in make_volumetric.
    c.text_signature =
        "(density=0.015, height_falloff=0.1, phase_g=0.7, max_steps=48, start_distance=0.1, max_distance=100.0, "
        "absorption=0.5, sun_intensity=1.0, scattering_color=..., temporal_alpha=0.0, ambient_color=..., "
        "use_shadows=True, jitter_strength=0.5, phase_function=\"hg\")";
    // Construction goes through make_volumetric, which applies the finite_arg_or checks. Later
    // attribute writes go through the field_rw and sequence_field_rw setters instead.
    c.tp_new = constructor<VolumetricSettings, make_volumetric>;
    c.methods = {static_method<with_god_rays>("VolumetricSettings.with_god_rays", "(density, phase_g)"),
                 static_method<uniform_fog>("VolumetricSettings.uniform_fog", "(density)")};
    using V = VolumetricSettings;
    // Fourteen attributes, one per constructor argument. The two colours use sequence_field_rw, so
    // they read back as lists and accept any three-item sequence.
    c.getset = {field_rw<V, &V::density>("density"),
                field_rw<V, &V::height_falloff>("height_falloff"),
                field_rw<V, &V::phase_g>("phase_g"),
                field_rw<V, &V::max_steps>("max_steps"),
                field_rw<V, &V::start_distance>("start_distance"),
                field_rw<V, &V::max_distance>("max_distance"),
                field_rw<V, &V::absorption>("absorption"),
                field_rw<V, &V::sun_intensity>("sun_intensity"),
                sequence_field_rw<V, float, 3, &V::scattering_color>("scattering_color"),
                field_rw<V, &V::temporal_alpha>("temporal_alpha"),
                sequence_field_rw<V, float, 3, &V::ambient_color>("ambient_color"),
                field_rw<V, &V::use_shadows>("use_shadows"),
                field_rw<V, &V::jitter_strength>("jitter_strength"),
                field_rw<V, &V::phase_function>("phase_function")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::lighting::VolumetricSettings;
// Hands ClassDef<VolumetricSettings> to MERVANE_CLASS.
MERVANE_CLASS(VolumetricSettings);
}  // namespace
