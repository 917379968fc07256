#include "gpu/format_caps.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/handle.hpp"
#include "util/log.hpp"

namespace mervane::gpu {
namespace {

// Formats whose texels sample as filterable floats under WebGPU's rules when
// the adapter has float32-filterable (32-bit floats) or always (the rest).
enum class Sample { FilterableFloat, Float32, Other };

Sample sample_kind(WGPUTextureFormat f) {
  switch (f) {
    case WGPUTextureFormat_R32Float:
    case WGPUTextureFormat_RG32Float:
    case WGPUTextureFormat_RGBA32Float: return Sample::Float32;
    case WGPUTextureFormat_R8Uint: case WGPUTextureFormat_R8Sint: case WGPUTextureFormat_R16Uint:
    case WGPUTextureFormat_R16Sint: case WGPUTextureFormat_RG8Uint: case WGPUTextureFormat_RG8Sint:
    case WGPUTextureFormat_R32Uint: case WGPUTextureFormat_R32Sint: case WGPUTextureFormat_RG16Uint:
    case WGPUTextureFormat_RG16Sint: case WGPUTextureFormat_RGBA8Uint: case WGPUTextureFormat_RGBA8Sint:
    case WGPUTextureFormat_RGB10A2Uint: case WGPUTextureFormat_RG32Uint: case WGPUTextureFormat_RG32Sint:
    case WGPUTextureFormat_RGBA16Uint: case WGPUTextureFormat_RGBA16Sint: case WGPUTextureFormat_RGBA32Uint:
    case WGPUTextureFormat_RGBA32Sint: case WGPUTextureFormat_Stencil8: case WGPUTextureFormat_Depth16Unorm:
    case WGPUTextureFormat_Depth24Plus: case WGPUTextureFormat_Depth24PlusStencil8:
    case WGPUTextureFormat_Depth32Float: case WGPUTextureFormat_Depth32FloatStencil8:
    case WGPUTextureFormat_Undefined: return Sample::Other;
    default: return Sample::FilterableFloat;
  }
}

// One adapter's probe device and the answers found so far.
struct AdapterEntry {
  Adapter adapter;  // a reference, so the address is not reused while cached
  Device probe;
  bool probe_failed = false;
  bool float32_filterable = false;
  std::map<WGPUTextureFormat, FormatCaps> caps;
};

std::mutex g_mutex;
// Kept until the process ends and never destroyed: a destructor at exit would
// release the probe devices after the driver's exit handlers have run.
std::vector<std::unique_ptr<AdapterEntry>>& g_entries = *new std::vector<std::unique_ptr<AdapterEntry>>;

AdapterEntry& entry_for(WGPUAdapter adapter) {
  for (auto& e : g_entries)
    if (e->adapter.get() == adapter) return *e;
  auto e = std::make_unique<AdapterEntry>();
  wgpuAdapterAddRef(adapter);
  e->adapter = Adapter(adapter);
  e->float32_filterable = adapter_has_feature(adapter, WGPUFeatureName_Float32Filterable);
  g_entries.push_back(std::move(e));
  return *g_entries.back();
}

Device* probe_device(AdapterEntry& e) {
  if (e.probe) return &e.probe;
  if (e.probe_failed) return nullptr;
  std::vector<WGPUFeatureName> features;
  auto specific = static_cast<WGPUFeatureName>(WGPUNativeFeature_TextureAdapterSpecificFormatFeatures);
  if (adapter_has_feature(e.adapter.get(), specific)) features.push_back(specific);
  WGPULimits limits = adapter_limits(e.adapter.get());
  auto dev = request_device(e.adapter.get(), {.label = "mervane-format-probe", .features = features, .limits = &limits});
  if (!dev) {
    log::warn("mervane::gpu", "format probe device refused: ", dev.error().message);
    e.probe_failed = true;
    return nullptr;
  }
  e.probe = std::move(dev).value();
  return &e.probe;
}

// Sample counts a 4x4 render attachment of `format` accepts.
uint32_t probe_sample_counts(WGPUDevice device, WGPUTextureFormat format) {
  uint32_t mask = 0;
  for (uint32_t n : {1u, 2u, 4u, 8u, 16u}) {
    WGPUTextureDescriptor desc{};
    desc.label = sv("mervane-format-probe");
    desc.usage = WGPUTextureUsage_RenderAttachment;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {4, 4, 1};
    desc.format = format;
    desc.mipLevelCount = 1;
    desc.sampleCount = n;
    ErrorScope scope(device);
    Texture t(wgpuDeviceCreateTexture(device, &desc));
    bool ok = !scope.finish().has_value() && t;
    if (t) t.destroy();
    if (ok) mask |= n;
  }
  return mask;
}

}  // namespace

FormatCaps format_caps(WGPUAdapter adapter, WGPUTextureFormat format) {
  std::lock_guard lock(g_mutex);
  AdapterEntry& e = entry_for(adapter);
  if (auto it = e.caps.find(format); it != e.caps.end()) return it->second;

  FormatCaps caps;
  if (format == WGPUTextureFormat_Undefined) return caps;  // a probe texture of it aborts the native library
  Sample kind = sample_kind(format);
  caps.filterable = kind == Sample::FilterableFloat || (kind == Sample::Float32 && e.float32_filterable);
  if (Device* dev = probe_device(e)) {
    uint32_t counts = probe_sample_counts(dev->get(), format);
    caps.render_attachment = (counts & 1u) != 0;
    caps.sample_counts = counts | 1u;
  }
  e.caps.emplace(format, caps);
  return caps;
}

}  // namespace mervane::gpu
