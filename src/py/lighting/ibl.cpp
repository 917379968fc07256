// IBL: an HDR environment handed to the terrain renderer; made only by
// IBL.from_hdr. The methods do no GPU work.
#include "lighting/ibl_wrapper.hpp"
#include "py/lighting/ibl.hpp"

namespace mervane::py {
namespace {

using lighting::IBL;

// Both suffixes follow "Invalid quality level: '<value>"; only from_hdr lists 'auto', because only
// it allows auto.
constexpr const char* kFromHdrError = "'. Must be 'low', 'medium', 'high', 'ultra', or 'auto'";
constexpr const char* kConfigureError = "'. Must be 'low', 'medium', 'high', or 'ultra'";

// The negative check first, so -inf keeps its text.
void check_intensity(float v) {
  if (v < 0.0f) raise_value_error("intensity must be >= 0");
  require_finite(v, "intensity");
  // A NaN passes the negative test and is caught by require_finite; for example, -inf reports ">=
  // 0", and NaN reports the finiteness error.
  if (v > lighting::kMaxIblIntensity) raise_value_error("intensity must be <= 10000");
}

PyObject* ibl_from_hdr(PyObject*, const Args& a) {
  const std::string path = arg<std::string>(a[0]);
  // No finite check happens here; check_intensity does it, so the messages name intensity.
  const float intensity = arg_or<float>(a[1], 1.0f);
  const float rotate_deg = finite_arg_or<float>(a[2], 0.0f);
  const std::string quality = arg_or<std::string>(a[3], "auto");
  check_intensity(intensity);
  // true allows "auto" as a choice.
  auto choice = lighting::parse_quality(quality, true);
  if (!choice) raise_value_error("Invalid quality level: '" + quality + kFromHdrError);
  auto ibl = lighting::ibl_from_hdr(path, intensity, rotate_deg, *choice);
  // An HDR load failure is raised as an IO error with the loader's message.
  if (!ibl) raise_io_error(ibl.error());
  return new_instance(std::move(*ibl));
}

PyObject* ibl_set_base_resolution(PyObject* self, const Args& a) {
  const uint32_t resolution = arg<uint32_t>(a[0]);
  RefMut<IBL> me = borrow_mut<IBL>(self);
  // Values below 16 are raised to 16; for example, 8 becomes 16.
  me->base_resolution = std::max(resolution, 16u);
  // Each setter whose value feeds GPU resources calls forget_gpu_state after the change.
  me->forget_gpu_state();
  Py_RETURN_NONE;
}

PyObject* ibl_base_resolution(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* { return to_py(borrow<IBL>(self)->base_resolution); });
}

PyObject* ibl_set_cache_dir(PyObject* self, const Args& a) {
  // None or an omitted path clears cache_dir.
  auto path = arg_or<std::optional<std::string>>(a[0], std::nullopt);
  RefMut<IBL> me = borrow_mut<IBL>(self);
  me->cache_dir = std::move(path);
  me->forget_gpu_state();
  Py_RETURN_NONE;
}

PyObject* ibl_cache_dir(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* { return to_py(borrow<IBL>(self)->cache_dir); });
}

PyObject* ibl_configure_quality(PyObject* self, const Args& a) {
  const std::string quality = arg<std::string>(a[0]);
  RefMut<IBL> me = borrow_mut<IBL>(self);
  // false rejects "auto", so this call always chooses an explicit tier.
  auto choice = lighting::parse_quality(quality, false);
  if (!choice) raise_value_error("Invalid quality level: '" + quality + kConfigureError);
  me->quality = choice->quality;
  // The resolution is reset to the tier's specular size, which overrides an earlier
  // set_base_resolution; auto selection is switched off.
  me->base_resolution = ibl::quality_sizes(choice->quality).specular;
  me->auto_quality = false;
  me->forget_gpu_state();
  Py_RETURN_NONE;
}

// The properties' value, converted as a float but checked by the setters,
// which name the property rather than the conversion's `value`.
struct AnyFloat {
  float value;
};

}  // namespace

template <>
struct Converter<AnyFloat> {
  // Only the float conversion happens here; the range and finite checks are left to the setters.
  static AnyFloat from(PyObject* o) { return {Converter<float>::from(o)}; }
};

namespace {

void set_intensity(IBL& ibl, AnyFloat v) {
  // Uses the same rules as from_hdr, so the property and the factory accept the same intensities.
  check_intensity(v.value);
  ibl.intensity = v.value;
}
float get_intensity(const IBL& ibl) { return ibl.intensity; }

void set_rotation(IBL& ibl, AnyFloat v) {
  // Any finite angle is accepted, with no wrapping.
  require_finite(v.value, "rotation_deg");
  ibl.rotation_deg = v.value;
}
float get_rotation(const IBL& ibl) { return ibl.rotation_deg; }

// The quality name in lower case.
std::string quality_text(const IBL& ibl) { return std::string(ibl::quality_lower_name(ibl.quality)); }

std::optional<std::array<uint32_t, 2>> dimensions(const IBL& ibl) {
  // None until an HDR image is loaded.
  if (!ibl.hdr_image) return std::nullopt;
  return std::array<uint32_t, 2>{ibl.hdr_image->width, ibl.hdr_image->height};
}

}  // namespace

void ClassDef<IBL>::define(ClassSpec& c) {
  c.doc = "Image-Based Lighting wrapper for Python";
  c.repr = repr<IBL, lighting::ibl_repr>;
  c.methods = {
      static_method<ibl_from_hdr>("from_hdr", "(path, intensity=1.0, rotate_deg=0.0, quality=\"auto\")",
                    "Create IBL from HDR environment map\n\n"
                    "Quality levels: 'low', 'medium', 'high', 'ultra' or 'auto'.\n"
                    "When quality=\"auto\", the tier is selected based on GPU type (iGPU -> Low, discrete -> High)"),
      method<ibl_set_base_resolution>("set_base_resolution", "($self, resolution)"),
      method_noargs("base_resolution", ibl_base_resolution, "base_resolution($self)\n--\n\n"),
      method<ibl_set_cache_dir>("set_cache_dir", "($self, path=None)"),
      method_noargs("cache_dir", ibl_cache_dir, "cache_dir($self)\n--\n\n"),
      method<ibl_configure_quality>("configure_quality", "($self, quality)",
             "Configure IBL quality level\n\n"
             "Quality levels: 'low', 'medium', 'high', 'ultra'.\n"
             "This invalidates any cached GPU resources; they will be regenerated on next use."),
  };
  // The setters name their argument `value` in conversion errors.
  PyGetSetDef intensity =
      computed_rw<IBL, get_intensity, set_intensity, AnyFloat>("intensity", "Get light intensity");
  PyGetSetDef rotation =
      computed_rw<IBL, get_rotation, set_rotation, AnyFloat>("rotation_deg", "Get rotation in degrees");
  // Set before the defs are copied into getset below, so the copies carry the closure.
  intensity.closure = rotation.closure = const_cast<char*>("value");
  // path, quality and dimensions are read-only; only intensity and rotation_deg can be set.
  c.getset = {
      field_ro<IBL, &IBL::path>("path", "Get environment map path"),
      intensity,
      rotation,
      computed_ro<IBL, quality_text>("quality", "Get quality level as string"),
      computed_ro<IBL, dimensions>("dimensions", "Get HDR image dimensions"),
  };
}

}  // namespace mervane::py

namespace {
using mervane::lighting::IBL;
// Registers the IBL class with the module.
MERVANE_CLASS(IBL);
}  // namespace
