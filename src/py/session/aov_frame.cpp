// AovFrame: inspect and save the auxiliary outputs of a render.
#include "py/session/aov_frame.hpp"

#include "py/class.hpp"

namespace mervane::py {
namespace {

// Always raises, so Python code cannot create an AovFrame directly. Frames come only through
// new_aov_frame_object.
AovFrame refuse_aov_frame(const Args&) {
  raise_runtime_error("AovFrame objects are constructed internally by mervane");
}

// A failed save becomes a RuntimeError carrying the result's error text, while a success returns
// silently.
void raise_if_failed(AovResult&& r) {
  if (!r) raise_runtime_error(r.error());
}

// One template serves the three single-output savers, with Kind choosing which AOV is written to
// `path`.
template <AovKind Kind>
PyObject* save_one(PyObject* self, const Args& a) {
  // The shared borrow is taken before the path argument is converted.
  Ref<AovFrame> me = borrow<AovFrame>(self);
  const std::string path = arg<std::string>(a[0]);
  raise_if_failed(save_aov(*me, Kind, path));
  Py_RETURN_NONE;
}

// save_all_aovs decides the file names built from output_dir and base_name.
PyObject* save_all(PyObject* self, const Args& a) {
  Ref<AovFrame> me = borrow<AovFrame>(self);
  const std::string output_dir = arg<std::string>(a[0]);
  const std::string base_name = arg<std::string>(a[1]);
  raise_if_failed(save_all_aovs(*me, output_dir, base_name));
  Py_RETURN_NONE;
}

// size is reported as (width, height). Each has_ getter asks the frame whether that kind is
// present.
std::array<uint32_t, 2> aov_size(const AovFrame& f) { return {f.width, f.height}; }
bool has_albedo(const AovFrame& f) { return f.has(AovKind::Albedo); }
bool has_normal(const AovFrame& f) { return f.has(AovKind::Normal); }
bool has_depth(const AovFrame& f) { return f.has(AovKind::Depth); }

}  // namespace

template <>
struct ClassDef<AovFrame> {
  static constexpr const char* name = "AovFrame";
  static void define(ClassSpec& c) {
    c.doc =
        "M1: AOV (Arbitrary Output Variable) frame container\n"
        "Holds the auxiliary render outputs captured alongside the beauty pass";
    c.text_signature = "()";
    c.tp_new = constructor<AovFrame, refuse_aov_frame>;
    c.repr = repr<AovFrame, aov_frame_repr>;
    c.methods = {
        method<save_one<AovKind::Albedo>>("save_albedo", "($self, path)", "Save albedo AOV to PNG file"),
        method<save_one<AovKind::Normal>>("save_normal", "($self, path)", "Save normal AOV to PNG file"),
        method<save_one<AovKind::Depth>>("save_depth", "($self, path)", "Save depth AOV to PNG file"),
        method<save_all>("save_all", "($self, output_dir, base_name)",
                         "Save all AOVs to directory with standard naming")};
    c.getset = {computed_ro<AovFrame, aov_size>("size"), computed_ro<AovFrame, has_albedo>("has_albedo"),
                computed_ro<AovFrame, has_normal>("has_normal"), computed_ro<AovFrame, has_depth>("has_depth")};
  }
};

// This path uses new_instance rather than the new_instance_or_panic used by the SDF classes.
PyObject* new_aov_frame_object(AovFrame frame) { return new_instance(std::move(frame)); }

}  // namespace mervane::py

namespace {
using mervane::AovFrame;
MERVANE_CLASS(AovFrame);
}  // namespace
