// OverlayLayer: a colour-map overlay of the terrain, made only by
// from_colormap1d and read-only afterwards.
#include "py/terrain/overlay_layer.hpp"

#include "py/colormap/colormap1d.hpp"

namespace mervane::py {
namespace {

using terrain::OverlayLayer;

PyObject* from_colormap1d(PyObject*, const Args& a) {
  // The first argument must already be a Colormap1D object, borrowed for the duration of the call.
  Ref<colormap::Colormap1D> colormap = borrow_arg<colormap::Colormap1D>(a[0]);
  const float strength = arg_or<float>(a[1], 1.0f);
  const float offset = arg_or<float>(a[2], 0.0f);
  std::string blend_mode = "alpha";
  if (a[3]) {
    // arg<std::string> only checks that the value is a str, and its result is discarded. A
    // non-string therefore fails with the usual argument error before lowered_str runs on the raw
    // object.
    arg<std::string>(a[3]);
    blend_mode = lowered_str(a[3].object);
  }
  // An omitted domain samples the colormap over [0, 1].
  const auto domain = arg_or<std::array<float, 2>>(a[4], {0.0f, 1.0f});

  auto layer = terrain::make_overlay_layer(*colormap, strength, offset, blend_mode, domain);
  // Invalid settings are refused as a ValueError carrying the message from make_overlay_layer.
  if (!layer) raise_value_error(layer.error());
  return new_instance(std::move(layer).value());
}

float strength_of(const OverlayLayer& l) { return l.strength; }
float offset_of(const OverlayLayer& l) { return l.offset; }
std::string blend_mode_of(const OverlayLayer& l) { return terrain::blend_mode_name(l.blend_mode); }
std::array<float, 2> domain_of(const OverlayLayer& l) { return l.domain; }
// Every layer made here comes from a Colormap1D, so the kind is constant.
std::string kind_of(const OverlayLayer&) { return "Colormap1D"; }

PyObject* colormap_getter(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    Ref<OverlayLayer> layer = borrow<OverlayLayer>(self);
    // Each access builds a new Python Colormap1D from the layer's stored colormap, so two reads
    // never return the same object.
    return new_instance(colormap::Colormap1D(layer->colormap));
  });
}

}  // namespace

void ClassDef<OverlayLayer>::define(ClassSpec& c) {
  c.doc = "Overlay layer configuration used by the terrain renderer.";
  c.repr = repr<OverlayLayer, terrain::repr>;
  c.methods = {static_method<from_colormap1d>(
      "OverlayLayer.from_colormap1d", "(colormap, strength=1.0, offset=0.0, blend_mode=\"Alpha\", domain=...)",
      "Create an overlay sourced from a 1D colormap.")};
  c.getset = {computed_ro<OverlayLayer, strength_of>("strength", "Overlay strength multiplier."),
              computed_ro<OverlayLayer, offset_of>("offset", "Overlay value offset applied before sampling."),
              computed_ro<OverlayLayer, blend_mode_of>("blend_mode", "Overlay blend mode."),
              computed_ro<OverlayLayer, domain_of>("domain", "Domain used when sampling the source colormap."),
              computed_ro<OverlayLayer, kind_of>("kind", "Kind of overlay source (currently only `Colormap1D`)."),
              {"colormap", colormap_getter, nullptr, "Return the backing colormap if available.", nullptr}};
}

}  // namespace mervane::py

namespace {
using mervane::terrain::OverlayLayer;
MERVANE_CLASS(OverlayLayer);
}  // namespace
