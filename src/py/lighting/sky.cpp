// Atmosphere, GiSettings and SkySettings: plain records of a scene's
// surroundings.
#include "lighting/sky.hpp"

#include "py/class.hpp"
#include "py/lighting/sequence_field.hpp"

namespace mervane::py {
namespace {

using lighting::Atmosphere;
using lighting::GiSettings;
using lighting::SkySettings;
using Vec3 = FixedSequence<float, 3>;

// Missing arguments keep the member defaults. The two numbers are read with finite_arg_or and the
// model name as a plain string. Nothing else checks the values.
Atmosphere make_atmosphere(const Args& a) {
  Atmosphere s;
  s.fog_density = finite_arg_or<float>(a[0], s.fog_density);
  s.exposure = finite_arg_or<float>(a[1], s.exposure);
  s.sky_model = arg_or<std::string>(a[2], s.sky_model);
  return s;
}

// Reads technique, ibl_intensity and ibl_rotation in that order, each falling back to the
// default-constructed value; no cross-field check is made.
GiSettings make_gi_settings(const Args& a) {
  GiSettings s;
  s.technique = arg_or<std::string>(a[0], s.technique);
  s.ibl_intensity = finite_arg_or<float>(a[1], s.ibl_intensity);
  s.ibl_rotation = finite_arg_or<float>(a[2], s.ibl_rotation);
  return s;
}

SkySettings make_sky_settings(const Args& a) {
  SkySettings s;
  // The current default is wrapped into a Vec3 so that finite_arg_or returns one type whether or
  // not the argument was given; .items unpacks the three floats back into the member array.
  s.sun_direction = finite_arg_or<Vec3>(a[0], Vec3{s.sun_direction}).items;
  s.turbidity = finite_arg_or<float>(a[1], s.turbidity);
  s.ground_albedo = finite_arg_or<float>(a[2], s.ground_albedo);
  // Like Atmosphere's sky_model, model is a free string here; this constructor accepts any text.
  s.model = arg_or<std::string>(a[3], s.model);
  s.sun_intensity = finite_arg_or<float>(a[4], s.sun_intensity);
  s.exposure = finite_arg_or<float>(a[5], s.exposure);
  return s;
}

// Shared body of the preetham and hosek_wilkie static methods: turbidity is read from a[0] and
// ground albedo from a[1], then both are passed to the chosen factory in that order.
template <SkySettings (*Make)(float, float)>
PyObject* sky_preset(PyObject*, const Args& a) {
  float turbidity = finite_arg<float>(a[0]);
  float ground_albedo = finite_arg<float>(a[1]);
  return new_instance_or_panic(Make(turbidity, ground_albedo));
}

// Changes self in place through borrow_mut and returns None rather than a new SkySettings. Only
// sun_direction is replaced; turbidity, model, exposure and the other fields keep their values.
PyObject* with_sun_angles(PyObject* self, const Args& a) {
  RefMut<SkySettings> me = borrow_mut<SkySettings>(self);
  float azimuth = finite_arg<float>(a[0]);
  float elevation = finite_arg<float>(a[1]);
  // The angles arrive in degrees, as the docstring states; sun_direction_from_angles turns them
  // into the direction array.
  me->sun_direction = lighting::sun_direction_from_angles(azimuth, elevation);
  Py_RETURN_NONE;
}

}  // namespace

template <>
struct ClassDef<Atmosphere> {
  static constexpr const char* name = "Atmosphere";
  static void define(ClassSpec& c) {
    // The defaults text documents the values make_atmosphere falls back to and must follow its
    // argument order.
    c.text_signature = "(fog_density=0.0, exposure=1.0, sky_model=\"Off\")";
    c.tp_new = constructor<Atmosphere, make_atmosphere>;
    c.getset = {field_rw<Atmosphere, &Atmosphere::fog_density>("fog_density"),
                field_rw<Atmosphere, &Atmosphere::exposure>("exposure"),
                field_rw<Atmosphere, &Atmosphere::sky_model>("sky_model")};
  }
};

template <>
struct ClassDef<GiSettings> {
  static constexpr const char* name = "GiSettings";
  static void define(ClassSpec& c) {
    // The argument order here must match a[0] to a[2] in make_gi_settings.
    c.text_signature = "(technique=\"IBL\", ibl_intensity=1.0, ibl_rotation=0.0)";
    c.tp_new = constructor<GiSettings, make_gi_settings>;
    c.getset = {field_rw<GiSettings, &GiSettings::technique>("technique"),
                field_rw<GiSettings, &GiSettings::ibl_intensity>("ibl_intensity"),
                field_rw<GiSettings, &GiSettings::ibl_rotation>("ibl_rotation")};
  }
};

template <>
struct ClassDef<SkySettings> {
  static constexpr const char* name = "SkySettings";
  static void define(ClassSpec& c) {
    // sun_direction is shown as "..." because its default is a three-float array taken from
    // SkySettings.
    c.text_signature =
        "(sun_direction=..., turbidity=2.5, ground_albedo=0.2, model=\"hosek-wilkie\", sun_intensity=20.0, "
        "exposure=1.0)";
    c.tp_new = constructor<SkySettings, make_sky_settings>;
    // The two presets are static and build a fresh object. with_sun_angles is an instance method
    // and changes the object it is called on.
    c.methods = {
        static_method<sky_preset<&SkySettings::preetham>>("SkySettings.preetham", "(turbidity, ground_albedo)"),
        static_method<sky_preset<&SkySettings::hosek_wilkie>>("SkySettings.hosek_wilkie",
                                                              "(turbidity, ground_albedo)"),
        method<with_sun_angles>("SkySettings.with_sun_angles", "($self, azimuth_deg, elevation_deg)",
                                "Set sun_direction from azimuth and elevation in degrees."),
    };
    using S = SkySettings;
    // sun_direction uses sequence_field_rw, so Python reads it as a list and may assign any
    // three-item sequence. The other attributes are plain fields.
    c.getset = {sequence_field_rw<S, float, 3, &S::sun_direction>("sun_direction"),
                field_rw<S, &S::turbidity>("turbidity"),
                field_rw<S, &S::ground_albedo>("ground_albedo"),
                field_rw<S, &S::model>("model"),
                field_rw<S, &S::sun_intensity>("sun_intensity"),
                field_rw<S, &S::exposure>("exposure")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::lighting::Atmosphere;
using mervane::lighting::GiSettings;
using mervane::lighting::SkySettings;
// Each of the three ClassDef specialisations above is passed to MERVANE_CLASS by its unqualified
// name.
MERVANE_CLASS(GiSettings);
MERVANE_CLASS(Atmosphere);
MERVANE_CLASS(SkySettings);
}  // namespace
