/*
 * Maps texture formats, back ends and adapter types to the names Python sees, and back. One
 * constant table holds each format's enum, its name and its texel size in bytes.
 * texture_format_name and texel_size find a row by enum through find(), and
 * texture_format_from_name scans the same table by name. Back-end and device-type names come from
 * plain switches, and lower_ascii lowers any of these names for reports.
 */
#include "gpu/names.hpp"

#include <array>

#include "wgpu.h"

namespace mervane::gpu {
namespace {

// One row of the table. texel_size is 0 for depth, stencil, block-compressed and planar rows, and
// texel_size() returns it unchanged.
struct FormatEntry {
  WGPUTextureFormat format;
  const char* name;
  uint32_t texel_size;
};

// Builds a row from an enum suffix, a name and a size: F(R8Unorm, "R8Unorm", 1) gives
// {WGPUTextureFormat_R8Unorm, "R8Unorm", 1}.
#define F(Enum, Name, Size) {WGPUTextureFormat_##Enum, Name, Size}
// Lookups in both directions return the first matching row. ASTC(4x4) stringises the block, so it
// adds "Astc { block: B4x4, channel: Unorm }" and its UnormSrgb twin. NV12 and P010 are native
// enum values cast into WGPUTextureFormat so they fit the same column.
constexpr FormatEntry kFormats[] = {
    F(R8Unorm, "R8Unorm", 1), F(R8Snorm, "R8Snorm", 1), F(R8Uint, "R8Uint", 1), F(R8Sint, "R8Sint", 1),
    F(R16Uint, "R16Uint", 2), F(R16Sint, "R16Sint", 2), F(R16Unorm, "R16Unorm", 2),
    F(R16Snorm, "R16Snorm", 2), F(R16Float, "R16Float", 2),
    F(RG8Unorm, "Rg8Unorm", 2), F(RG8Snorm, "Rg8Snorm", 2), F(RG8Uint, "Rg8Uint", 2), F(RG8Sint, "Rg8Sint", 2),
    F(R32Uint, "R32Uint", 4), F(R32Sint, "R32Sint", 4), F(R32Float, "R32Float", 4),
    F(RG16Uint, "Rg16Uint", 4), F(RG16Sint, "Rg16Sint", 4), F(RG16Unorm, "Rg16Unorm", 4),
    F(RG16Snorm, "Rg16Snorm", 4), F(RG16Float, "Rg16Float", 4),
    F(RGBA8Unorm, "Rgba8Unorm", 4), F(RGBA8UnormSrgb, "Rgba8UnormSrgb", 4), F(RGBA8Snorm, "Rgba8Snorm", 4),
    F(RGBA8Uint, "Rgba8Uint", 4), F(RGBA8Sint, "Rgba8Sint", 4),
    F(BGRA8Unorm, "Bgra8Unorm", 4), F(BGRA8UnormSrgb, "Bgra8UnormSrgb", 4),
    F(RGB9E5Ufloat, "Rgb9e5Ufloat", 4), F(RGB10A2Uint, "Rgb10a2Uint", 4), F(RGB10A2Unorm, "Rgb10a2Unorm", 4),
    F(RG11B10Ufloat, "Rg11b10Ufloat", 4),
    F(RG32Uint, "Rg32Uint", 8), F(RG32Sint, "Rg32Sint", 8), F(RG32Float, "Rg32Float", 8),
    F(RGBA16Uint, "Rgba16Uint", 8), F(RGBA16Sint, "Rgba16Sint", 8), F(RGBA16Unorm, "Rgba16Unorm", 8),
    F(RGBA16Snorm, "Rgba16Snorm", 8), F(RGBA16Float, "Rgba16Float", 8),
    F(RGBA32Uint, "Rgba32Uint", 16), F(RGBA32Sint, "Rgba32Sint", 16), F(RGBA32Float, "Rgba32Float", 16),
    F(Stencil8, "Stencil8", 0), F(Depth16Unorm, "Depth16Unorm", 0), F(Depth24Plus, "Depth24Plus", 0),
    F(Depth24PlusStencil8, "Depth24PlusStencil8", 0), F(Depth32Float, "Depth32Float", 0),
    F(Depth32FloatStencil8, "Depth32FloatStencil8", 0),
    F(BC1RGBAUnorm, "Bc1RgbaUnorm", 0), F(BC1RGBAUnormSrgb, "Bc1RgbaUnormSrgb", 0),
    F(BC2RGBAUnorm, "Bc2RgbaUnorm", 0), F(BC2RGBAUnormSrgb, "Bc2RgbaUnormSrgb", 0),
    F(BC3RGBAUnorm, "Bc3RgbaUnorm", 0), F(BC3RGBAUnormSrgb, "Bc3RgbaUnormSrgb", 0),
    F(BC4RUnorm, "Bc4RUnorm", 0), F(BC4RSnorm, "Bc4RSnorm", 0),
    F(BC5RGUnorm, "Bc5RgUnorm", 0), F(BC5RGSnorm, "Bc5RgSnorm", 0),
    F(BC6HRGBUfloat, "Bc6hRgbUfloat", 0), F(BC6HRGBFloat, "Bc6hRgbFloat", 0),
    F(BC7RGBAUnorm, "Bc7RgbaUnorm", 0), F(BC7RGBAUnormSrgb, "Bc7RgbaUnormSrgb", 0),
    F(ETC2RGB8Unorm, "Etc2Rgb8Unorm", 0), F(ETC2RGB8UnormSrgb, "Etc2Rgb8UnormSrgb", 0),
    F(ETC2RGB8A1Unorm, "Etc2Rgb8A1Unorm", 0), F(ETC2RGB8A1UnormSrgb, "Etc2Rgb8A1UnormSrgb", 0),
    F(ETC2RGBA8Unorm, "Etc2Rgba8Unorm", 0), F(ETC2RGBA8UnormSrgb, "Etc2Rgba8UnormSrgb", 0),
    F(EACR11Unorm, "EacR11Unorm", 0), F(EACR11Snorm, "EacR11Snorm", 0),
    F(EACRG11Unorm, "EacRg11Unorm", 0), F(EACRG11Snorm, "EacRg11Snorm", 0),
#define ASTC(B) F(ASTC##B##Unorm, "Astc { block: B" #B ", channel: Unorm }", 0), \
                F(ASTC##B##UnormSrgb, "Astc { block: B" #B ", channel: UnormSrgb }", 0)
    ASTC(4x4), ASTC(5x4), ASTC(5x5), ASTC(6x5), ASTC(6x6), ASTC(8x5), ASTC(8x6), ASTC(8x8),
    ASTC(10x5), ASTC(10x6), ASTC(10x8), ASTC(10x10), ASTC(12x10), ASTC(12x12),
#undef ASTC
    {static_cast<WGPUTextureFormat>(WGPUNativeTextureFormat_NV12), "NV12", 0},
    {static_cast<WGPUTextureFormat>(WGPUNativeTextureFormat_P010), "P010", 0},
};
#undef F

// A linear scan over the table, which has about a hundred rows. It returns null for any format
// that has no row.
const FormatEntry* find(WGPUTextureFormat format) {
  for (const FormatEntry& e : kFormats)
    if (e.format == format) return &e;
  return nullptr;
}

}  // namespace

// OpenGL and OpenGLES both report "Gl". Every back end not listed here falls to "Empty".
const char* backend_name(WGPUBackendType backend) {
  switch (backend) {
    case WGPUBackendType_Vulkan: return "Vulkan";
    case WGPUBackendType_Metal: return "Metal";
    case WGPUBackendType_D3D12: return "Dx12";
    case WGPUBackendType_OpenGL:
    case WGPUBackendType_OpenGLES: return "Gl";
    case WGPUBackendType_WebGPU: return "BrowserWebGpu";
    default: return "Empty";
  }
}

// Any adapter type without a case here is reported as "Other".
const char* device_type_name(WGPUAdapterType type) {
  switch (type) {
    case WGPUAdapterType_DiscreteGPU: return "DiscreteGpu";
    case WGPUAdapterType_IntegratedGPU: return "IntegratedGpu";
    case WGPUAdapterType_CPU: return "Cpu";
    default: return "Other";
  }
}

// A format outside the table is named by its numeric value, so the value 999 gives "Unknown(999)".
std::string texture_format_name(WGPUTextureFormat format) {
  if (const FormatEntry* e = find(format)) return e->name;
  return "Unknown(" + std::to_string(static_cast<uint32_t>(format)) + ")";
}

// The match is exact and case-sensitive. A lowered name such as "rgba8unorm", or an "Unknown(<n>)"
// string, gives nullopt.
std::optional<WGPUTextureFormat> texture_format_from_name(std::string_view name) {
  for (const FormatEntry& e : kFormats)
    if (name == e.name) return e.format;
  return std::nullopt;
}

// Returns 0 both for formats outside the table and for rows whose size is 0.
uint32_t texel_size(WGPUTextureFormat format) {
  const FormatEntry* e = find(format);
  return e ? e->texel_size : 0;
}

// Only the bytes 'A' to 'Z' change. All other bytes, including those of non-ASCII text, pass
// through untouched.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace mervane::gpu
