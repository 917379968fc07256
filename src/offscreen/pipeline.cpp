/*
 * Reads the tile shader's version stamp for logging and builds the BRDF tile render pipeline
 * through a per-device pipeline cache. create_brdf_tile_pipeline fetches the embedded shader text
 * and logs its stamp. It then asks the cache for a shader module, a bind group layout, a pipeline
 * layout over that one group, and the render pipeline, in that order because each step consumes
 * the handle the previous one made. The first failing step's error is returned and the later steps
 * are skipped.
 */
#include "offscreen/pipeline.hpp"

#include "offscreen/sphere.hpp"
#include "shaders/registry.hpp"
#include "util/log.hpp"

namespace mervane::offscreen {
namespace {

constexpr const char* kLogTarget = "mervane::offscreen::pipeline";

}  // namespace

std::string shader_version_stamp(std::string_view text) {
  // Walks the text one line at a time; a last line without a newline is still examined, and a
  // trailing CR is trimmed so CRLF text matches as well.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("BRDF_SHADER_VERSION") != std::string_view::npos) {
      size_t eq = line.find('=');
      if (eq == std::string_view::npos) return "unknown";
      std::string_view piece = line.substr(eq + 1);
      // Cuts at a second '=' if there is one: "BRDF_SHADER_VERSION = 12" gives the piece " 12" and
      // the stamp "12", while "BRDF_SHADER_VERSION=1.2=beta" gives "1.2" and then "12", since
      // non-digits are dropped.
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

gpu::Expected<TilePipeline> create_brdf_tile_pipeline(gpu::PipelineCache& cache, bool measure_dot_ranges) {
  const std::string_view source = shaders::source(kTileShaderName);
  log::info(kLogTarget, "BRDF_SHADER_VERSION = ", shader_version_stamp(source));

  // One module serves both the vs_main and fs_main entry points of the pipeline below.
  auto module = cache.shader_module({"brdf_tile.shader", std::string(source)});
  if (!module) return module.error();

  // The fragment stage's parameter blocks are read-only storage (gpu::kParamBlockUsage).
  const auto params = [](uint32_t binding) {
    return gpu::LayoutEntry{
        .binding = binding, .visibility = WGPUShaderStage_Fragment, .buffer = WGPUBufferBindingType_ReadOnlyStorage};
  };
  // Binding 0 is the vertex-stage uniform block, 1, 2 and 7 are read-only fragment storage, and 3
  // is the only fragment storage binding the shader may write.
  auto group = cache.bind_group_layout(
      {"brdf_tile.bind_group_layout",
       {{.binding = 0, .visibility = WGPUShaderStage_Vertex, .buffer = WGPUBufferBindingType_Uniform}, params(1),
        params(2), {.binding = 3, .visibility = WGPUShaderStage_Fragment, .buffer = WGPUBufferBindingType_Storage},
        params(7)}});
  if (!group) return group.error();
  auto layout = cache.pipeline_layout({"brdf_tile.pipeline_layout", {group->get()}});
  if (!layout) return layout.error();

  // Vertex locations 0 to 4 read position, uv, normal, tangent and bitangent at their TbnVertex
  // offsets with a 56-byte stride, so the struct and these formats must change together;
  // MEASURE_DOT_RANGES is an override constant passed as 1.0 or 0.0; back faces are culled and
  // depth is Depth24Plus with Less and writes on, so a render pass needs a matching depth
  // attachment.
  auto pipeline = cache.render_pipeline({
      .label = "brdf_tile.pipeline",
      .layout = layout->get(),
      .vertex_module = module->get(),
      .vertex_entry = "vs_main",
      .vertex_buffers = {{.stride = sizeof(TbnVertex),
                          .attributes = {{WGPUVertexFormat_Float32x3, offsetof(TbnVertex, position), 0},
                                         {WGPUVertexFormat_Float32x2, offsetof(TbnVertex, uv), 1},
                                         {WGPUVertexFormat_Float32x3, offsetof(TbnVertex, normal), 2},
                                         {WGPUVertexFormat_Float32x3, offsetof(TbnVertex, tangent), 3},
                                         {WGPUVertexFormat_Float32x3, offsetof(TbnVertex, bitangent), 4}}}},
      .fragment_module = module->get(),
      .fragment_entry = "fs_main",
      .targets = {{.format = WGPUTextureFormat_RGBA8Unorm}},
      .constants = {{"MEASURE_DOT_RANGES", measure_dot_ranges ? 1.0 : 0.0}},
      .cull_mode = WGPUCullMode_Back,
      .depth = gpu::DepthState{.format = WGPUTextureFormat_Depth24Plus,
                               .depth_write = true,
                               .compare = WGPUCompareFunction_Less},
  });
  if (!pipeline) return pipeline.error();
  return TilePipeline{std::move(group).value(), std::move(pipeline).value()};
}

}  // namespace mervane::offscreen
