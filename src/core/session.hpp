#pragma once
// A GPU session: new references to the process-wide context's handles. Every
// session of a process shares the context's one device.
#include <optional>
#include <string>
#include <string_view>

#include "gpu/handle.hpp"

namespace mervane {

struct Session {
  gpu::Device device;
  gpu::Queue queue;
  gpu::Adapter adapter;
  gpu::Instance instance;
  bool window = false;
};

// Takes the context (creating it when needed; its GpuContextError propagates).
// A `backend` request is not honoured: it is logged as a warning under
// "mervane::core::session" and the context's back end is used.
Session open_session(std::optional<std::string_view> backend);

// The adapter's facts, asked anew on every call.
std::string session_adapter_name(const Session& s);
std::string session_backend(const Session& s);      // "Vulkan", "Dx12", ...
std::string session_device_type(const Session& s);  // "Cpu", "DiscreteGpu", ...
// "Session(backend=Vulkan, device='llvmpipe (...)', type=Cpu, window=false)"
std::string session_info(const Session& s);

}  // namespace mervane
