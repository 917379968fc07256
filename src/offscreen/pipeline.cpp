#include "offscreen/pipeline.hpp"

#include <array>

#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "offscreen/sphere.hpp"
#include "shaders/registry.hpp"
#include "util/log.hpp"

namespace mervane::offscreen {
namespace {

constexpr const char* kLogTarget = "mervane::offscreen::pipeline";

WGPUBindGroupLayoutEntry buffer_entry(uint32_t binding, WGPUShaderStage visibility, WGPUBufferBindingType type) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = visibility;
  e.buffer.type = type;
  e.buffer.hasDynamicOffset = false;
  e.buffer.minBindingSize = 0;
  return e;
}

WGPUVertexAttribute attribute(WGPUVertexFormat format, uint64_t offset, uint32_t location) {
  WGPUVertexAttribute a{};
  a.format = format;
  a.offset = offset;
  a.shaderLocation = location;
  return a;
}

}  // namespace

std::string shader_version_stamp(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("BRDF_SHADER_VERSION") != std::string_view::npos) {
      size_t eq = line.find('=');
      if (eq == std::string_view::npos) return "unknown";
      std::string_view piece = line.substr(eq + 1);
      piece = piece.substr(0, piece.find('='));
      std::string digits;
      for (char c : piece)
        if (c >= '0' && c <= '9') digits += c;
      return digits.empty() ? "unknown" : digits;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return "unknown";
}

gpu::Expected<TilePipeline> create_brdf_tile_pipeline(WGPUDevice device) {
  const std::string_view source = shaders::source(kTileShaderName);
  log::info(kLogTarget, "BRDF_SHADER_VERSION = ", shader_version_stamp(source));

  auto module = gpu::create_shader_module(device, "brdf_tile.shader", source);
  if (!module) return module.error();

  gpu::ErrorScope scope(device);
  TilePipeline out;

  const std::array<WGPUBindGroupLayoutEntry, 5> entries{
      buffer_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform),
      buffer_entry(1, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform),
      buffer_entry(2, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform),
      buffer_entry(3, WGPUShaderStage_Fragment, WGPUBufferBindingType_Storage),
      buffer_entry(7, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform),
  };
  WGPUBindGroupLayoutDescriptor bgl_desc{};
  bgl_desc.label = gpu::sv("brdf_tile.bind_group_layout");
  bgl_desc.entryCount = entries.size();
  bgl_desc.entries = entries.data();
  out.bind_group_layout = gpu::BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &bgl_desc));

  WGPUBindGroupLayout layouts[] = {out.bind_group_layout.get()};
  WGPUPipelineLayoutDescriptor pl_desc{};
  pl_desc.label = gpu::sv("brdf_tile.pipeline_layout");
  pl_desc.bindGroupLayoutCount = 1;
  pl_desc.bindGroupLayouts = layouts;
  gpu::PipelineLayout pipeline_layout(wgpuDeviceCreatePipelineLayout(device, &pl_desc));

  const std::array<WGPUVertexAttribute, 5> attributes{
      attribute(WGPUVertexFormat_Float32x3, offsetof(TbnVertex, position), 0),
      attribute(WGPUVertexFormat_Float32x2, offsetof(TbnVertex, uv), 1),
      attribute(WGPUVertexFormat_Float32x3, offsetof(TbnVertex, normal), 2),
      attribute(WGPUVertexFormat_Float32x3, offsetof(TbnVertex, tangent), 3),
      attribute(WGPUVertexFormat_Float32x3, offsetof(TbnVertex, bitangent), 4),
  };
  WGPUVertexBufferLayout vertex_layout{};
  vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
  vertex_layout.arrayStride = sizeof(TbnVertex);
  vertex_layout.attributeCount = attributes.size();
  vertex_layout.attributes = attributes.data();

  WGPUColorTargetState color{};
  color.format = WGPUTextureFormat_RGBA8Unorm;
  color.blend = nullptr;
  color.writeMask = WGPUColorWriteMask_All;

  WGPUFragmentState fragment{};
  fragment.module = module->get();
  fragment.entryPoint = gpu::sv("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &color;

  WGPUStencilFaceState stencil{};
  stencil.compare = WGPUCompareFunction_Always;
  stencil.failOp = WGPUStencilOperation_Keep;
  stencil.depthFailOp = WGPUStencilOperation_Keep;
  stencil.passOp = WGPUStencilOperation_Keep;

  WGPUDepthStencilState depth{};
  depth.format = WGPUTextureFormat_Depth24Plus;
  depth.depthWriteEnabled = WGPUOptionalBool_True;
  depth.depthCompare = WGPUCompareFunction_Less;
  depth.stencilFront = stencil;
  depth.stencilBack = stencil;
  depth.stencilReadMask = 0;
  depth.stencilWriteMask = 0;

  WGPURenderPipelineDescriptor desc{};
  desc.label = gpu::sv("brdf_tile.pipeline");
  desc.layout = pipeline_layout.get();
  desc.vertex.module = module->get();
  desc.vertex.entryPoint = gpu::sv("vs_main");
  desc.vertex.bufferCount = 1;
  desc.vertex.buffers = &vertex_layout;
  desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
  desc.primitive.frontFace = WGPUFrontFace_CCW;
  desc.primitive.cullMode = WGPUCullMode_Back;
  desc.depthStencil = &depth;
  desc.multisample.count = 1;
  desc.multisample.mask = 0xFFFFFFFFu;
  desc.multisample.alphaToCoverageEnabled = false;
  desc.fragment = &fragment;
  out.pipeline = gpu::RenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));

  if (auto e = scope.finish()) return gpu::Error{"failed to create brdf_tile.pipeline: " + e->message};
  if (!out.bind_group_layout || !out.pipeline) return gpu::Error{"failed to create brdf_tile.pipeline"};
  return out;
}

}  // namespace mervane::offscreen
