// engine_info, report_device, device_probe, enumerate_adapters.
#include "core/device_caps.hpp"
#include "core/device_probe.hpp"
#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/names.hpp"
#include "py/registry.hpp"

namespace mervane::py {

// Builds a new empty list on every call without querying any adapter.
MERVANE_FUNCTION_NOARGS(enumerate_adapters, "Enumerate available GPU adapters (always an empty list).") {
  return check(PyList_New(0)).release();
}

MERVANE_FUNCTION(device_probe, "(backend=None)",
                 "Probe whether a GPU adapter exists for a back end, on a throw-away instance.") {
  // A missing argument or None means no back-end filter. A given string is passed as a view into
  // the local copy, which outlives the probe call.
  const auto backend = arg_or<std::optional<std::string>>(a[0], std::nullopt);
  const DeviceProbe probe =
      mervane::device_probe(probe_backends(backend ? std::optional<std::string_view>(*backend) : std::nullopt));
  PyRef d = check(PyDict_New());
  // An unavailable probe yields only {"status": "unavailable"}. The name, vendor, device, type and
  // backend keys appear only when an adapter was found.
  if (!probe.available) {
    dict_set(d.get(), "status", std::string("unavailable"));
    return d.release();
  }
  dict_set(d.get(), "status", std::string("ok"));
  dict_set(d.get(), "name", probe.name);
  dict_set(d.get(), "vendor", probe.vendor);
  dict_set(d.get(), "device", probe.device);
  dict_set(d.get(), "device_type", probe.device_type);
  dict_set(d.get(), "backend", probe.backend);
  return d.release();
}

// Reads the adapter and device of the shared context, with the backend name lower-cased.
// adapter_name and device_name both take facts.name, so they always hold the same text.
MERVANE_FUNCTION_NOARGS(engine_info, "Get engine information: back end, adapter and main device limits.") {
  const GpuContext& ctx = gpu_context();
  const gpu::AdapterFacts facts = gpu::adapter_facts(ctx.adapter.get());
  const WGPULimits limits = gpu::device_limits(ctx.device.get());
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "backend", gpu::lower_ascii(gpu::backend_name(facts.backend)));
  dict_set(d.get(), "adapter_name", facts.name);
  dict_set(d.get(), "device_name", facts.name);
  dict_set(d.get(), "max_texture_dimension_2d", limits.maxTextureDimension2D);
  // maxBufferSize is cast to uint64_t before being stored.
  dict_set(d.get(), "max_buffer_size", static_cast<uint64_t>(limits.maxBufferSize));
  return d.release();
}

MERVANE_FUNCTION_NOARGS(report_device, "Report the device capabilities as a dict.") {
  // Draws from probe_device_caps instead of the adapter facts that engine_info uses. Its thirteen
  // fields are copied in a fixed order.
  const DeviceCaps caps = unwrap(probe_device_caps());
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "backend", caps.backend);
  dict_set(d.get(), "adapter_name", caps.adapter_name);
  dict_set(d.get(), "device_name", caps.device_name);
  dict_set(d.get(), "max_texture_dimension_2d", caps.max_texture_dimension_2d);
  dict_set(d.get(), "max_buffer_size", caps.max_buffer_size);
  dict_set(d.get(), "msaa_supported", caps.msaa_supported);
  dict_set(d.get(), "max_samples", caps.max_samples);
  dict_set(d.get(), "device_type", caps.device_type);
  dict_set(d.get(), "descriptor_indexing", caps.descriptor_indexing);
  dict_set(d.get(), "max_texture_array_layers", caps.max_texture_array_layers);
  dict_set(d.get(), "max_sampler_array_size", caps.max_sampler_array_size);
  dict_set(d.get(), "vertex_shader_array_support", caps.vertex_shader_array_support);
  dict_set(d.get(), "float32_filterable", caps.float32_filterable);
  return d.release();
}

}  // namespace mervane::py
