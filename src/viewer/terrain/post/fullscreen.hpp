#pragma once
// What the terrain viewer's post passes share: the full-screen triangle
// pipeline built once through the cache, a clamp-to-edge sampler key, a
// uniform buffer of its own for every application, and the one-draw pass.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::viewer::terrain_scene {

struct FullscreenPipelineSpec {
  std::string bind_group_layout_label;
  std::vector<gpu::LayoutEntry> entries;  // all visible to the fragment stage
  std::string pipeline_layout_label;
  std::string shader_label;
  std::string_view shader_file;  // under src/shaders, appended to the shared vertex stage
  std::string pipeline_label;
  std::string fragment_entry = "fs_main";
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  std::optional<gpu::Blend> blend;  // none: written as is
};

struct FullscreenPipeline {
  gpu::BindGroupLayout layout;
  gpu::RenderPipeline pipeline;
};

// "vs_main" draws one triangle over the screen with uv (0, 0) at the top
// left; "fs_main" writes one target of `format`, blended by `blend`.
Result<FullscreenPipeline, std::string> fullscreen_pipeline(gpu::PipelineCache& cache,
                                                            const FullscreenPipelineSpec& spec);

// Clamp to edge, `filter` for magnification and minification, nearest mips.
gpu::SamplerKey clamp_sampler_key(std::string label, WGPUFilterMode filter);

// A uniform buffer holding `size` bytes of `data`, made for one application
// of a pass, so that two applications in one submission never share it.
Result<gpu::Buffer, std::string> pass_uniforms(WGPUDevice device, std::string_view label, const void* data,
                                               size_t size);

// One render pass into `output`, cleared to (0, 0, 0, 1) unless `load`,
// drawing 3 vertices with `pipeline` and `group` at group 0.
void record_fullscreen_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView output,
                            WGPURenderPipeline pipeline, WGPUBindGroup group, bool load = false);

// A `format` texture of width x height for a post stage (texture binding,
// render attachment and `extra` usage) with its default view.
struct PostTarget {
  gpu::Texture texture;
  gpu::TextureView view;
  uint32_t width = 0;
  uint32_t height = 0;
};
Result<PostTarget, std::string> create_post_target(WGPUDevice device, const char* label, uint32_t width,
                                                   uint32_t height, WGPUTextureFormat format,
                                                   WGPUTextureUsage extra = WGPUTextureUsage_None);

}  // namespace mervane::viewer::terrain_scene
