// TerrainRenderParams: a terrain configuration object read once into the
// native record, with read-only properties.
#include "py/terrain/render_params.hpp"

#include "py/terrain/attr_source.hpp"
#include "py/terrain/overlay_layer.hpp"
#include "terrain/params/builder.hpp"

namespace mervane::py {
namespace {

using P = TerrainRenderParamsObject;
using Record = terrain::TerrainRenderParams;

// Builds the Python error for a failed parameter read. When the error came from the configuration
// source itself, the Python exception that source already set is left pending and only signalled
// with PyErrorSet. Any other failure becomes a ValueError carrying the record's message.
[[noreturn]] void raise_param_error(const terrain::ParamError& e) {
  if (e.from_source) throw PyErrorSet{};
  raise_value_error(e.message);
}

// None, or a non-text sequence of OverlayLayer objects.
std::vector<PyRef> read_overlays(PyObject* config) {
  // The attribute must exist: a missing "overlays" attribute raises through check. Only None is
  // treated as "no overlays".
  PyRef value = check(PyObject_GetAttrString(config, "overlays"));
  std::vector<PyRef> layers;
  if (value.get() == Py_None) return layers;
  // Clears any pending Python error first, so every rejection surfaces as the same ValueError
  // rather than whatever the failed call left behind.
  const auto refuse = [] {
    PyErr_Clear();
    raise_value_error("overlays must be a sequence of mervane.OverlayLayer objects");
  };
  // Strings are sequences too, so they are refused explicitly. Otherwise "abc" would be iterated
  // and fail on its first character with a less clear message.
  if (PyUnicode_Check(value.get()) || !PySequence_Check(value.get())) refuse();
  // The length only sizes the reservation; a failing length is no error.
  const Py_ssize_t hint = PySequence_Size(value.get());
  if (hint < 0) PyErr_Clear();
  // Negative or huge hints are clamped before reserving. A failed size of -1 reserves 0; a claimed
  // length of 10000 reserves only 4096. The vector still grows past that as items arrive.
  layers.reserve(static_cast<size_t>(std::clamp<Py_ssize_t>(hint, 0, 4096)));
  PyRef it = PyRef::steal(PyObject_GetIter(value.get()));
  if (!it) refuse();
  while (PyObject* item = PyIter_Next(it.get())) {
    PyRef layer = PyRef::steal(item);
    // The reference is stolen into layer before the type check, so a rejected item is still
    // released when refuse throws.
    if (!is_instance<terrain::OverlayLayer>(item)) refuse();
    layers.push_back(std::move(layer));
  }
  // PyIter_Next returns null both at the end and on an error. Only a pending error separates the
  // two cases.
  if (PyErr_Occurred()) refuse();
  return layers;
}

// The native record is parsed first, so a bad parameter is reported before any overlay error. The
// sections are then fetched from the same source in kKeptSections order, which is the order
// section_of<I> and the getset names below rely on. The configuration object itself is kept, so
// python_object returns it unchanged.
P make_params(const Args& a) {
  PyConfigSource config(PyRef::borrow(a[0].object));
  auto values = terrain::read_terrain_render_params(config);
  if (!values) raise_param_error(values.error());

  P p;
  p.values = std::move(values).value();
  p.overlays = read_overlays(a[0].object);
  for (size_t i = 0; i < p.sections.size(); ++i) p.sections[i] = config.section_object(P::kKeptSections[i]);
  p.python_object = PyRef::borrow(a[0].object);
  return p;
}

// One getter per record field, selected at compile time through a pointer to member. This lets
// value_ro build each property from just the field.
template <auto Member>
auto value_of(const P& p) {
  return p.values.*Member;
}

template <size_t I>
PyRef section_of(const P& p) {
  return p.sections[I];
}

FixedSequence<float, 3> cam_target_of(const P& p) { return {p.values.cam_target}; }

// Returns None when the record has no LUT; otherwise a fresh float list with the same values.
std::optional<std::vector<float>> height_curve_lut_of(const P& p) {
  if (!p.values.height_curve_lut) return std::nullopt;
  return std::vector<float>(p.values.height_curve_lut->begin(), p.values.height_curve_lut->end());
}

std::vector<PyRef> overlays_of(const P& p) { return p.overlays; }
PyRef python_object_of(const P& p) { return p.python_object; }

std::string params_repr(const P& p) {
  // For size_px 800x600, two overlays and 4 MSAA samples this gives
  // "TerrainRenderParams(size_px=(800,600) , overlays=2, msaa_samples=4)".
  return "TerrainRenderParams(size_px=(" + std::to_string(p.values.size_px[0]) + "," +
         std::to_string(p.values.size_px[1]) + ") , overlays=" + std::to_string(p.overlays.size()) +
         ", msaa_samples=" + std::to_string(p.values.msaa_samples) + ")";
}

template <auto Member>
PyGetSetDef value_ro(const char* name, const char* doc = nullptr) {
  return computed_ro<P, value_of<Member>>(name, doc);
}

}  // namespace

void ClassDef<P>::define(ClassSpec& c) {
  c.doc = "Terrain render parameter wrapper used by the native renderer.";
  c.text_signature = "(params)";
  c.tp_new = constructor<P, make_params>;
  c.repr = repr<P, params_repr>;
  // Every property is read-only and reads the record parsed at construction, so later changes to
  // the configuration object are not reflected. The indices passed to section_of line up with
  // kKeptSections: 0 is "light" and 7 is "clamp".
  c.getset = {
      value_ro<&Record::size_px>("size_px"),
      value_ro<&Record::render_scale>("render_scale"),
      value_ro<&Record::msaa_samples>("msaa_samples"),
      value_ro<&Record::z_scale>("z_scale"),
      computed_ro<P, cam_target_of>("cam_target"),
      value_ro<&Record::cam_radius>("cam_radius"),
      value_ro<&Record::cam_phi_deg>("cam_phi_deg"),
      value_ro<&Record::cam_theta_deg>("cam_theta_deg"),
      value_ro<&Record::cam_gamma_deg>("cam_gamma_deg"),
      value_ro<&Record::fov_y_deg>("fov_y_deg"),
      value_ro<&Record::clip>("clip"),
      value_ro<&Record::exposure>("exposure"),
      value_ro<&Record::gamma>("gamma"),
      value_ro<&Record::albedo_mode>("albedo_mode"),
      value_ro<&Record::colormap_strength>("colormap_strength"),
      value_ro<&Record::ao_weight>("ao_weight", "P5: Get AO weight (0.0 = no AO, 1.0 = full AO)"),
      value_ro<&Record::height_curve_mode>("height_curve_mode"),
      value_ro<&Record::height_curve_strength>("height_curve_strength"),
      value_ro<&Record::height_curve_power>("height_curve_power"),
      value_ro<&Record::lambert_contrast>("lambert_contrast",
                                          "P5-L: Lambert contrast parameter [0,1] for gradient enhancement"),
      value_ro<&Record::colormap_srgb>(
          "colormap_srgb", "P6.1: Use Rgba8UnormSrgb for colormap texture (correct color space sampling)"),
      value_ro<&Record::output_srgb_eotf>(
          "output_srgb_eotf", "P6.1: Use exact linear_to_srgb() instead of pow-gamma for output encoding"),
      value_ro<&Record::camera_mode>(
          "camera_mode",
          "P7: Camera projection mode (\"screen\" = fullscreen triangle, \"mesh\" = perspective grid)"),
      value_ro<&Record::debug_mode>(
          "debug_mode",
          "P7: Debug mode for projection probes (0=normal, 40=view-depth, 41=NDC depth, 42=view-pos XYZ)"),
      value_ro<&Record::aa_samples>(
          "aa_samples", "M1: Accumulation AA sample count (1 = no AA, 16/64/256 typical for offline)"),
      value_ro<&Record::aa_seed>("aa_seed",
                                 "M1: Accumulation AA seed for deterministic jitter (None = default sequence)"),
      computed_ro<P, height_curve_lut_of>("height_curve_lut"),
      computed_ro<P, overlays_of>("overlays"),
      computed_ro<P, section_of<0>>("light"),
      computed_ro<P, section_of<1>>("ibl"),
      computed_ro<P, section_of<2>>("shadows"),
      computed_ro<P, section_of<3>>("triplanar"),
      computed_ro<P, section_of<4>>("pom"),
      computed_ro<P, section_of<5>>("lod"),
      computed_ro<P, section_of<6>>("sampling"),
      computed_ro<P, section_of<7>>("clamp"),
      computed_ro<P, python_object_of>("python_object"),
  };
}

}  // namespace mervane::py

namespace {
using TerrainRenderParams = mervane::py::TerrainRenderParamsObject;
MERVANE_CLASS(TerrainRenderParams);
}  // namespace
