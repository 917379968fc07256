#pragma once
// The GPU layer's names for back ends, device types and texture formats, as
// they reach Python ("Vulkan", "Dx12", "Cpu", "DiscreteGpu", "Rgba8UnormSrgb").
// Reports that show them in lower case lower them with lower_ascii().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webgpu.h"

namespace mervane::gpu {

// "Empty", "Vulkan", "Metal", "Dx12", "Gl" or "BrowserWebGpu".
const char* backend_name(WGPUBackendType backend);

// "Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu" or "Cpu".
const char* device_type_name(WGPUAdapterType type);

// "Rgba8Unorm", "Bgra8UnormSrgb", "Rgba16Float", "Depth32Float",
// "Astc { block: B4x4, channel: Unorm }"; "Unknown(<n>)" outside the table.
std::string texture_format_name(WGPUTextureFormat format);

// The inverse of texture_format_name.
std::optional<WGPUTextureFormat> texture_format_from_name(std::string_view name);

// Bytes of one texel of an uncompressed single-aspect colour format
// (4 for Rgba8Unorm, 8 for Rgba16Float); 0 for depth, stencil, block-compressed
// and planar formats.
uint32_t texel_size(WGPUTextureFormat format);

// A-Z lowered, everything else kept.
std::string lower_ascii(std::string_view text);

}  // namespace mervane::gpu
