// SelectionStyle and HighlightStyle: editable appearance records.
#include "picking/styles.hpp"
#include "py/class.hpp"

namespace mervane::py {
namespace {

using Color = std::array<float, 4>;

// Every argument is optional: an absent one keeps the default already in `s`. The color and the
// float values must also be finite, while the booleans are taken as given.
SelectionStyle make_selection_style(const Args& a) {
  SelectionStyle s;
  s.color = finite_arg_or<Color>(a[0], s.color);
  s.outline = arg_or<bool>(a[1], s.outline);
  s.outline_width = finite_arg_or<float>(a[2], s.outline_width);
  s.glow = arg_or<bool>(a[3], s.glow);
  s.glow_intensity = finite_arg_or<float>(a[4], s.glow_intensity);
  return s;
}

HighlightStyle make_highlight_style(const Args& a) {
  HighlightStyle h;
  h.color = finite_arg_or<Color>(a[0], h.color);
  // The effect string is not checked against any list of names; any string is stored.
  h.effect = arg_or<std::string>(a[1], h.effect);
  h.outline_width = finite_arg_or<float>(a[2], h.outline_width);
  h.glow_intensity = finite_arg_or<float>(a[3], h.glow_intensity);
  h.glow_radius = finite_arg_or<float>(a[4], h.glow_radius);
  h.pulse_speed = finite_arg_or<float>(a[5], h.pulse_speed);
  return h;
}

// The static factory requires both color and width, unlike the constructor. It sets the effect to
// "outline" and leaves every other field at its default.
PyObject* highlight_outline(PyObject*, const Args& a) {
  HighlightStyle h;
  h.color = finite_arg<Color>(a[0]);
  h.outline_width = finite_arg<float>(a[1]);
  h.effect = "outline";
  return new_instance_or_panic(std::move(h));
}

// Color, intensity and radius are all required and must be finite; the effect becomes "glow", and
// outline_width and pulse_speed keep their defaults.
PyObject* highlight_glow(PyObject*, const Args& a) {
  HighlightStyle h;
  h.color = finite_arg<Color>(a[0]);
  h.glow_intensity = finite_arg<float>(a[1]);
  h.glow_radius = finite_arg<float>(a[2]);
  h.effect = "glow";
  return new_instance_or_panic(std::move(h));
}

}  // namespace

template <>
struct ClassDef<SelectionStyle> {
  static constexpr const char* name = "SelectionStyle";
  static void define(ClassSpec& c) {
    c.text_signature = "(color=..., outline=False, outline_width=2.0, glow=False, glow_intensity=0.5)";
    c.tp_new = constructor<SelectionStyle, make_selection_style>;
    c.repr = repr<SelectionStyle, mervane::repr>;
    using S = SelectionStyle;
    // All fields are read-write, so they can be reassigned after construction through these
    // setters rather than through the finite checks in make_selection_style.
    c.getset = {field_rw<S, &S::color>("color"), field_rw<S, &S::outline>("outline"),
                field_rw<S, &S::outline_width>("outline_width"), field_rw<S, &S::glow>("glow"),
                field_rw<S, &S::glow_intensity>("glow_intensity")};
  }
};

template <>
struct ClassDef<HighlightStyle> {
  static constexpr const char* name = "HighlightStyle";
  static void define(ClassSpec& c) {
    c.text_signature =
        "(color=..., effect=\"color_tint\", outline_width=2.0, glow_intensity=0.5, glow_radius=8.0, pulse_speed=0.0)";
    c.tp_new = constructor<HighlightStyle, make_highlight_style>;
    c.repr = repr<HighlightStyle, mervane::repr>;
    c.methods = {static_method<highlight_outline>("HighlightStyle.outline", "(color, width)", "Create outline style"),
                 static_method<highlight_glow>("HighlightStyle.glow", "(color, intensity, radius)",
                                               "Create glow style")};
    using H = HighlightStyle;
    c.getset = {field_rw<H, &H::color>("color"),
                field_rw<H, &H::effect>("effect"),
                field_rw<H, &H::outline_width>("outline_width"),
                field_rw<H, &H::glow_intensity>("glow_intensity"),
                field_rw<H, &H::glow_radius>("glow_radius"),
                field_rw<H, &H::pulse_speed>("pulse_speed")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::HighlightStyle;
using mervane::SelectionStyle;
MERVANE_CLASS(SelectionStyle);
MERVANE_CLASS(HighlightStyle);
}  // namespace
