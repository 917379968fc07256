// AovFrame: inspect and save the auxiliary outputs of a render.
#include "py/session/aov_frame.hpp"

#include "py/class.hpp"

namespace mervane::py {
namespace {

PyObject* refuse_aov_frame(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"AovFrame.__new__", {}, 0};
    PyObject* none[1];
    parse(sig, args, kwargs, none);
    raise_runtime_error("AovFrame objects are constructed internally by mervane");
  });
}

void raise_if_failed(AovResult&& r) {
  if (!r) raise_runtime_error(r.error());
}

template <AovKind Kind>
PyObject* save_one(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"save_albedo", "save_normal", "save_depth"};
    static const Signature sig{names[static_cast<int>(Kind)], {"path"}, 1};
    PyObject* a[1];
    parse(sig, args, nargs, kwnames, a);
    Ref<AovFrame> me = borrow<AovFrame>(self);
    const std::string path = arg<std::string>(a[0], "path");
    raise_if_failed(save_aov(*me, Kind, path));
    Py_RETURN_NONE;
  });
}

PyObject* save_all(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"save_all", {"output_dir", "base_name"}, 2};
    PyObject* a[2];
    parse(sig, args, nargs, kwnames, a);
    Ref<AovFrame> me = borrow<AovFrame>(self);
    const std::string output_dir = arg<std::string>(a[0], "output_dir");
    const std::string base_name = arg<std::string>(a[1], "base_name");
    raise_if_failed(save_all_aovs(*me, output_dir, base_name));
    Py_RETURN_NONE;
  });
}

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
    c.tp_new = refuse_aov_frame;
    c.repr = repr<AovFrame, aov_frame_repr>;
    c.methods = {
        method("save_albedo", save_one<AovKind::Albedo>, "save_albedo($self, path)\n--\n\nSave albedo AOV to PNG file"),
        method("save_normal", save_one<AovKind::Normal>, "save_normal($self, path)\n--\n\nSave normal AOV to PNG file"),
        method("save_depth", save_one<AovKind::Depth>, "save_depth($self, path)\n--\n\nSave depth AOV to PNG file"),
        method("save_all", save_all,
               "save_all($self, output_dir, base_name)\n--\n\nSave all AOVs to directory with standard naming")};
    c.getset = {computed_ro<AovFrame, aov_size>("size"), computed_ro<AovFrame, has_albedo>("has_albedo"),
                computed_ro<AovFrame, has_normal>("has_normal"), computed_ro<AovFrame, has_depth>("has_depth")};
  }
};

PyObject* new_aov_frame_object(AovFrame frame) { return new_instance(std::move(frame)); }

}  // namespace mervane::py

namespace {
using mervane::AovFrame;
MERVANE_CLASS(AovFrame);
}  // namespace
