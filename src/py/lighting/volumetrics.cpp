// VolumetricSettings: a plain record of volumetric fog with light shafts.
#include "lighting/volumetrics.hpp"

#include "py/class.hpp"
#include "py/lighting/sequence_field.hpp"

namespace mervane::py {
namespace {

using lighting::VolumetricSettings;
using Rgb = FixedSequence<float, 3>;

VolumetricSettings make_volumetric(PyObject* args, PyObject* kwargs) {
  static const Signature sig{"VolumetricSettings.__new__",
                             {"density", "height_falloff", "phase_g", "max_steps", "start_distance", "max_distance",
                              "absorption", "sun_intensity", "scattering_color", "temporal_alpha", "ambient_color",
                              "use_shadows", "jitter_strength", "phase_function"},
                             0};
  PyObject* a[14];
  parse(sig, args, kwargs, a);
  VolumetricSettings v;
  v.density = arg_or<float>(a[0], "density", v.density);
  v.height_falloff = arg_or<float>(a[1], "height_falloff", v.height_falloff);
  v.phase_g = arg_or<float>(a[2], "phase_g", v.phase_g);
  v.max_steps = arg_or<uint32_t>(a[3], "max_steps", v.max_steps);
  v.start_distance = arg_or<float>(a[4], "start_distance", v.start_distance);
  v.max_distance = arg_or<float>(a[5], "max_distance", v.max_distance);
  v.absorption = arg_or<float>(a[6], "absorption", v.absorption);
  v.sun_intensity = arg_or<float>(a[7], "sun_intensity", v.sun_intensity);
  v.scattering_color = arg_or<Rgb>(a[8], "scattering_color", Rgb{v.scattering_color}).items;
  v.temporal_alpha = arg_or<float>(a[9], "temporal_alpha", v.temporal_alpha);
  v.ambient_color = arg_or<Rgb>(a[10], "ambient_color", Rgb{v.ambient_color}).items;
  v.use_shadows = arg_or<bool>(a[11], "use_shadows", v.use_shadows);
  v.jitter_strength = arg_or<float>(a[12], "jitter_strength", v.jitter_strength);
  v.phase_function = arg_or<std::string>(a[13], "phase_function", v.phase_function);
  return v;
}

PyObject* new_volumetric(VolumetricSettings v) {
  try {
    return new_instance(std::move(v));
  } catch (const PyErrorSet&) {
    throw Panic("Failed to create VolumetricSettings");
  }
}

PyObject* with_god_rays(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"VolumetricSettings.with_god_rays", {"density", "phase_g"}, 2};
    PyObject* a[2];
    parse(sig, args, nargs, kwnames, a);
    float density = arg<float>(a[0], "density");
    float phase_g = arg<float>(a[1], "phase_g");
    return new_volumetric(VolumetricSettings::with_god_rays(density, phase_g));
  });
}

PyObject* uniform_fog(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"VolumetricSettings.uniform_fog", {"density"}, 1};
    PyObject* a[1];
    parse(sig, args, nargs, kwnames, a);
    float density = arg<float>(a[0], "density");
    return new_volumetric(VolumetricSettings::uniform_fog(density));
  });
}

}  // namespace

template <>
struct ClassDef<VolumetricSettings> {
  static constexpr const char* name = "VolumetricSettings";
  static void define(ClassSpec& c) {
    c.text_signature =
        "(density=0.015, height_falloff=0.1, phase_g=0.7, max_steps=48, start_distance=0.1, max_distance=100.0, "
        "absorption=0.5, sun_intensity=1.0, scattering_color=..., temporal_alpha=0.0, ambient_color=..., "
        "use_shadows=True, jitter_strength=0.5, phase_function=\"hg\")";
    c.tp_new = constructor<VolumetricSettings, make_volumetric>;
    c.methods = {static_method("with_god_rays", with_god_rays, "with_god_rays(density, phase_g)\n--\n\n"),
                 static_method("uniform_fog", uniform_fog, "uniform_fog(density)\n--\n\n")};
    using V = VolumetricSettings;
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
MERVANE_CLASS(VolumetricSettings);
}  // namespace
