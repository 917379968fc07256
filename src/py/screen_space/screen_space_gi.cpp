// ScreenSpaceGI: the screen-space effects manager on the process-wide GPU
// context. It enables, disables, resizes and records the effects; it never
// uploads a camera, builds the pyramid or turns the SSR switch on, so
// execute records SSAO and SSGI only.
//
// Sizes are checked against the device's 2-D texture limit before any GPU
// work. Each GPU step runs in an error scope: a validation or out-of-memory
// error becomes "<step> failed: <RenderError text>" and never aborts.
#include <string>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/names.hpp"
#include "gpu/resources.hpp"
#include "py/class.hpp"
#include "screen_space/manager/core.hpp"

namespace mervane::py {

// Holds the manager plus the last accepted size. resize updates width and height only after both
// the manager resize and its scope succeed, so a failed resize leaves the previous size in place.
struct ScreenSpaceGI {
  screen_space::ScreenSpaceEffectsManager manager;
  uint32_t width = 0;
  uint32_t height = 0;
};

namespace {

using screen_space::ScreenSpaceEffect;

// Both sides must lie in 1..limit inclusive. For example, with a limit of 8192, 8192x1 passes,
// while 0x720 or 8193x720 raises a ValueError that quotes the limit and the rejected size.
void check_size(const GpuContext& ctx, uint32_t width, uint32_t height) {
  const uint32_t limit = gpu::device_limits(ctx.device.get()).maxTextureDimension2D;
  if (width >= 1 && height >= 1 && width <= limit && height <= limit) return;
  raise_value_error("width and height must be between 1 and " + std::to_string(limit) + ", got " +
                    std::to_string(width) + "x" + std::to_string(height));
}

// The first error of `result` or of the scope, as "<prefix><RenderError text>".
[[noreturn]] void fail(const std::string& prefix, const RenderError& e) { raise_runtime_error(prefix + e.display()); }

// The scope is finished before anything is inspected, so it is always popped. A failed result is
// reported ahead of a caught scope error, and `kind` chooses whether the scope message becomes a
// device or a render error.
void finish_scope(gpu::ErrorScope& scope, const std::string& prefix, VoidResult result, RenderError (*kind)(std::string)) {
  auto caught = scope.finish();
  if (!result) fail(prefix, result.error());
  if (caught) fail(prefix, kind(caught->message));
}

// Missing arguments fall back to 1280x720.
ScreenSpaceGI make_screen_space_gi(const Args& a) {
  const uint32_t width = arg_or<uint32_t>(a[0], 1280);
  const uint32_t height = arg_or<uint32_t>(a[1], 720);
  const GpuContext& ctx = gpu_context();
  check_size(ctx, width, height);
  gpu::ErrorScope scope(ctx.device.get());
  auto manager = screen_space::create_screen_space_effects_manager(*ctx.cache, width, height);
  // finish_scope is not used because the result carries the manager rather than a VoidResult. The
  // check order is the same: the creation error first, then the scope error reported as a device
  // error.
  auto caught = scope.finish();
  if (!manager) fail("failed to create GI manager: ", manager.error());
  if (caught) fail("failed to create GI manager: ", RenderError::device(caught->message));
  return ScreenSpaceGI{std::move(manager).value(), width, height};
}

// Shared by the three enable_ methods. `prefix` begins every error message raised from here.
void enable(PyObject* self, ScreenSpaceEffect effect, const char* prefix) {
  RefMut<ScreenSpaceGI> me = borrow_mut<ScreenSpaceGI>(self);
  const GpuContext& ctx = gpu_context();
  gpu::ErrorScope scope(ctx.device.get());
  VoidResult built = screen_space::enable_effect(me->manager, *ctx.cache, effect);
  auto caught = scope.finish();
  if (caught) {
    // Objects made inside a failed scope are invalid: the effect stays listed without a renderer.
    if (effect == ScreenSpaceEffect::SSAO) me->manager.ssao.reset();
    if (effect == ScreenSpaceEffect::SSGI) me->manager.ssgi.reset();
    if (effect == ScreenSpaceEffect::SSR) me->manager.ssr.reset();
  }
  // The builder's own error is reported ahead of the scope's, and only after any invalid renderer
  // has been dropped.
  if (!built) fail(prefix, built.error());
  if (caught) fail(prefix, RenderError::device(caught->message));
}

PyObject* enable_ssao(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    enable(self, ScreenSpaceEffect::SSAO, "enable_ssao failed: ");
    Py_RETURN_NONE;
  });
}

PyObject* enable_ssgi(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    enable(self, ScreenSpaceEffect::SSGI, "enable_ssgi failed: ");
    Py_RETURN_NONE;
  });
}

PyObject* enable_ssr(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    enable(self, ScreenSpaceEffect::SSR, "enable_ssr failed: ");
    Py_RETURN_NONE;
  });
}

// Matching ignores ASCII case, so "SSAO" or "Ssr" are accepted. The error message quotes the name
// exactly as given, and the name is converted before the exclusive borrow is taken.
PyObject* disable(PyObject* self, const Args& a) {
  const std::string name = arg<std::string>(a[0]);
  RefMut<ScreenSpaceGI> me = borrow_mut<ScreenSpaceGI>(self);
  const std::string lower = gpu::lower_ascii(name);
  ScreenSpaceEffect effect;
  if (lower == "ssao")
    effect = ScreenSpaceEffect::SSAO;
  else if (lower == "ssgi")
    effect = ScreenSpaceEffect::SSGI;
  else if (lower == "ssr")
    effect = ScreenSpaceEffect::SSR;
  else
    raise_value_error("unknown effect: " + name);
  // No error scope is opened for disabling, unlike enabling, resizing and executing.
  screen_space::disable_effect(me->manager, effect);
  Py_RETURN_NONE;
}

// Both sizes are converted and the exclusive borrow is taken before the limit check runs.
PyObject* resize(PyObject* self, const Args& a) {
  const uint32_t width = arg<uint32_t>(a[0]);
  const uint32_t height = arg<uint32_t>(a[1]);
  RefMut<ScreenSpaceGI> me = borrow_mut<ScreenSpaceGI>(self);
  const GpuContext& ctx = gpu_context();
  check_size(ctx, width, height);
  gpu::ErrorScope scope(ctx.device.get());
  VoidResult resized = screen_space::resize(me->manager, *ctx.cache, width, height);
  finish_scope(scope, "resize failed: ", std::move(resized), &RenderError::device);
  me->width = width;
  me->height = height;
  Py_RETURN_NONE;
}

// Records every enabled effect into a single encoder and submits it only if recording succeeded. A
// submit failure replaces the successful result, so both failure paths end in finish_scope as
// render errors.
PyObject* execute(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    RefMut<ScreenSpaceGI> me = borrow_mut<ScreenSpaceGI>(self);
    const GpuContext& ctx = gpu_context();
    WGPUDevice device = ctx.device.get();
    gpu::ErrorScope scope(device);
    auto encoder = gpu::create_command_encoder(device, "PyScreenSpaceGI.execute");
    if (!encoder) {
      (void)scope.finish();
      fail("execute failed: ", RenderError::render(encoder.error().message));
    }
    VoidResult recorded = screen_space::execute_effects(me->manager, device, encoder->get());
    if (recorded) {
      auto sent = gpu::submit(device, ctx.queue.get(), std::move(encoder).value());
      if (!sent) recorded = RenderError::render(sent.error().message);
    }
    finish_scope(scope, "execute failed: ", std::move(recorded), &RenderError::render);
    Py_RETURN_NONE;
  });
}

}  // namespace

// Publishes the class with the constructor signature (width=1280, height=720). The methods are
// wired to the helpers above.
template <>
struct ClassDef<ScreenSpaceGI> {
  static constexpr const char* name = "ScreenSpaceGI";
  static void define(ClassSpec& c) {
    c.text_signature = "(width=1280, height=720)";
    c.tp_new = constructor<ScreenSpaceGI, make_screen_space_gi>;
    c.methods = {
        method_noargs("enable_ssao", enable_ssao, "enable_ssao($self)\n--\n\nEnable SSAO"),
        method_noargs("enable_ssgi", enable_ssgi, "enable_ssgi($self)\n--\n\nEnable SSGI"),
        method_noargs("enable_ssr", enable_ssr, "enable_ssr($self)\n--\n\nEnable SSR"),
        method<disable>("disable", "($self, effect)", "Disable an effect by name: \"ssao\", \"ssgi\", or \"ssr\""),
        method<resize>("resize", "($self, width, height)", "Resize underlying GBuffer to a new size"),
        method_noargs("execute", execute, "execute($self)\n--\n\nExecute enabled GI passes for the current frame"),
    };
  }
};

}  // namespace mervane::py

namespace {
using mervane::py::ScreenSpaceGI;
MERVANE_CLASS(ScreenSpaceGI);
}  // namespace
