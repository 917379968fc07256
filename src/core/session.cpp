/*
 * Opens sessions on the process-wide GPU context and reports facts about a session's adapter. Each
 * reporting function queries the adapter anew through gpu::adapter_facts.
 */
#include "core/session.hpp"

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/names.hpp"
#include "util/format.hpp"
#include "util/log.hpp"

namespace mervane {

Session open_session(std::optional<std::string_view> backend) {
  const GpuContext& ctx = gpu_context();
  if (backend) {
    log::warn("mervane::core::session", "Backend selection (", *backend,
              ") not yet implemented; using global context backend");
  }
  // Each handle is cloned from the context, so the session shares the context's device; window
  // starts false.
  return Session{ctx.device.clone(), ctx.queue.clone(), ctx.adapter.clone(), ctx.instance.clone(), false};
}

std::string session_adapter_name(const Session& s) { return gpu::adapter_facts(s.adapter.get()).name; }

std::string session_backend(const Session& s) {
  return gpu::backend_name(gpu::adapter_facts(s.adapter.get()).backend);
}

std::string session_device_type(const Session& s) {
  return gpu::device_type_name(gpu::adapter_facts(s.adapter.get()).type);
}

std::string session_info(const Session& s) {
  // Facts are queried once here and reused for the back end, name and type, rather than asked
  // three times.
  const gpu::AdapterFacts facts = gpu::adapter_facts(s.adapter.get());
  std::string out = "Session(backend=";
  out += gpu::backend_name(facts.backend);
  out += ", device='";
  out += facts.name;
  out += "', type=";
  out += gpu::device_type_name(facts.type);
  out += ", window=";
  out += fmt::boolean(s.window);
  out += ")";
  return out;
}

}  // namespace mervane
