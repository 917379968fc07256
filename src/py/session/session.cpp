// Session: GPU access through the process-wide context.
#include "core/gpu_context.hpp"
#include "core/session.hpp"
#include "py/session/session.hpp"

namespace mervane::py {
namespace {

// window defaults to False and backend to None. Both are converted first, so a bad argument type
// raises before the context is touched.
Session make_session(const Args& a) {
  const bool window = arg_or<bool>(a[0], false);
  const auto backend = arg_or<std::optional<std::string>>(a[1], std::nullopt);
  (void)gpu_context();  // created first: a windowed request is refused only afterwards
  // NotImplementedError leaves offscreen sessions as the only kind that can be opened.
  if (window) raise(PyExc_NotImplementedError, "Windowed sessions not yet supported. Use window=False for offscreen rendering.");
  // The string view points into the local backend copy, which stays alive until open_session
  // returns.
  return open_session(backend ? std::optional<std::string_view>(*backend) : std::nullopt);
}

// info and repr return the same text, since both come from session_info.
PyObject* session_info_method(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<Session> me = borrow<Session>(self);
    return to_py(session_info(*me));
  });
}

}  // namespace

// The three getters are computed through the session_ helpers rather than read from stored fields.
void ClassDef<Session>::define(ClassSpec& c) {
  c.doc = "GPU session managing device lifecycle.";
  c.text_signature = "(window=False, backend=None)";
  c.tp_new = constructor<Session, make_session>;
  c.repr = repr<Session, session_info>;
  c.methods = {method_noargs("info", session_info_method, "info($self)\n--\n\nGet session information string.")};
  c.getset = {computed_ro<Session, session_adapter_name>("adapter_name", "Get adapter name."),
              computed_ro<Session, session_backend>("backend", "Get backend name."),
              computed_ro<Session, session_device_type>("device_type", "Get device type.")};
}

}  // namespace mervane::py

namespace {
using mervane::Session;
MERVANE_CLASS(Session);
}  // namespace
