// LabelFlags and LabelStyle: label appearance records edited from Python.
// A LabelStyle holds its flags by value; reading `flags` gives a copy.
#include "labels/style.hpp"
#include "py/class.hpp"

namespace mervane::py {

// Declared here and defined out of line below, so Converter<LabelFlags> can refer to the class
// before define exists.
template <>
struct ClassDef<LabelFlags> {
  static constexpr const char* name = "LabelFlags";
  static void define(ClassSpec& c);
};

// A LabelFlags object in, a copy of its switches out; a new object back.
template <>
struct Converter<LabelFlags> {
  // from copies the flags out of the Python object, so later edits to that object do not reach a
  // style that took them.
  static LabelFlags from(PyObject* o) { return *borrow<LabelFlags>(o); }
  static PyObject* to(const LabelFlags& f) { return new_instance(f); }
};

namespace {

// Each switch that is absent keeps LabelFlags' default.
LabelFlags make_label_flags(const Args& a) {
  LabelFlags f;
  f.underline = arg_or<bool>(a[0], f.underline);
  f.small_caps = arg_or<bool>(a[1], f.small_caps);
  f.leader = arg_or<bool>(a[2], f.leader);
  return f;
}

// Arguments are read by position in text-signature order; every float and vector goes through a
// finite check, while priority is a plain int32.
LabelStyle make_label_style(const Args& a) {
  LabelStyle s;
  s.size = finite_arg_or<float>(a[0], s.size);
  s.color = finite_arg_or(a[1], s.color);
  s.halo_color = finite_arg_or(a[2], s.halo_color);
  s.halo_width = finite_arg_or<float>(a[3], s.halo_width);
  s.priority = arg_or<int32_t>(a[4], s.priority);
  s.min_depth = finite_arg_or<float>(a[5], s.min_depth);
  s.max_depth = finite_arg_or<float>(a[6], s.max_depth);
  s.depth_fade = finite_arg_or<float>(a[7], s.depth_fade);
  s.min_zoom = finite_arg_or<float>(a[8], s.min_zoom);
  s.max_zoom = finite_arg_or<float>(a[9], s.max_zoom);
  s.rotation = finite_arg_or<float>(a[10], s.rotation);
  s.offset = finite_arg_or(a[11], s.offset);
  // Flags are replaced only when the argument is given; omitted or None keeps the default flags.
  if (a[12].given()) s.flags = arg<LabelFlags>(a[12]);
  s.horizon_fade_angle = finite_arg_or<float>(a[13], s.horizon_fade_angle);
  return s;
}

}  // namespace

void ClassDef<LabelFlags>::define(ClassSpec& c) {
  c.doc = "Python wrapper for LabelFlags.";
  c.text_signature = "(underline=False, small_caps=False, leader=False)";
  c.tp_new = constructor<LabelFlags, make_label_flags>;
  // The repr comes from mervane::repr for LabelFlags.
  c.repr = repr<LabelFlags, mervane::repr>;
  using F = LabelFlags;
  c.getset = {field_rw<F, &F::underline>("underline"), field_rw<F, &F::small_caps>("small_caps"),
              field_rw<F, &F::leader>("leader")};
}

template <>
struct ClassDef<LabelStyle> {
  static constexpr const char* name = "LabelStyle";
  static void define(ClassSpec& c) {
    c.doc = "Python wrapper for LabelStyle.";
    // Parameter order here must match the indices that make_label_style reads.
    c.text_signature =
        "(size=14.0, color=..., halo_color=..., halo_width=1.5, priority=0, min_depth=0.0, max_depth=1.0, "
        "depth_fade=0.0, min_zoom=0.0, max_zoom=3.4028235e38, rotation=0.0, offset=..., flags=None, "
        "horizon_fade_angle=5.0)";
    c.tp_new = constructor<LabelStyle, make_label_style>;
    c.repr = repr<LabelStyle, mervane::repr>;
    using S = LabelStyle;
    c.getset = {field_rw<S, &S::size>("size"),
                field_rw<S, &S::color>("color"),
                field_rw<S, &S::halo_color>("halo_color"),
                field_rw<S, &S::halo_width>("halo_width"),
                field_rw<S, &S::priority>("priority"),
                field_rw<S, &S::min_depth>("min_depth"),
                field_rw<S, &S::max_depth>("max_depth"),
                field_rw<S, &S::depth_fade>("depth_fade"),
                field_rw<S, &S::min_zoom>("min_zoom"),
                field_rw<S, &S::max_zoom>("max_zoom"),
                field_rw<S, &S::rotation>("rotation"),
                field_rw<S, &S::offset>("offset"),
                field_rw<S, &S::flags>("flags"),
                field_rw<S, &S::horizon_fade_angle>("horizon_fade_angle")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::LabelFlags;
using mervane::LabelStyle;
// Registers both classes with the module.
MERVANE_CLASS(LabelFlags);
MERVANE_CLASS(LabelStyle);
}  // namespace
