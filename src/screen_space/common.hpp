#pragma once
// Pieces every screen-space pass shares: the size check, the 8 x 8 dispatch,
// the recording clock, layout entries and one compute pass per call.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/resources.hpp"
#include "util/error.hpp"

namespace mervane::screen_space {

// Sizes from 1 to the device's 2-D texture limit pass; anything else is
// RenderError::render("screen-space size must be between 1 and <limit>, got <w>x<h>").
VoidResult check_screen_size(WGPUDevice device, uint32_t width, uint32_t height);

// Workgroups covering n invocations in groups of 8.
constexpr uint32_t groups_of_8(uint32_t n) { return n / 8 + (n % 8 != 0 ? 1 : 0); }

using Clock = std::chrono::steady_clock;
// Milliseconds since `start` as f32 (seconds + nanoseconds / 1e9, times 1000).
float elapsed_ms(Clock::time_point start);
// The same between two readings.
float elapsed_ms(Clock::time_point start, Clock::time_point end);

// A GPU-layer failure as a Device error.
RenderError device_error(const gpu::Error& e);

// A texture with its default view (both labelled `label`).
struct ScreenTexture {
  gpu::Texture texture;
  gpu::TextureView view;
};
Result<ScreenTexture> create_screen_texture(WGPUDevice device, std::string_view label, uint32_t width,
                                            uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage);

// One row of a table of screen textures: made into *slot.
struct ScreenTextureSpec {
  ScreenTexture* slot;
  const char* label;
  WGPUTextureFormat format;
  WGPUTextureUsage usage;
};
// Makes every row at width x height, in order; the first failure is returned.
VoidResult create_screen_textures(WGPUDevice device, uint32_t width, uint32_t height,
                                  std::span<const ScreenTextureSpec> specs);

// A 1 x 1 cube of six zero texels (texture-binding only) and its cube view.
Result<ScreenTexture> create_placeholder_cube(WGPUDevice device, std::string_view label,
                                              std::string_view view_label);

// A sampler key filtering linearly in all three directions.
gpu::SamplerKey linear_sampler_key(std::string label);

// The shader of one pass of an effect: the camera chunk, the effect's common
// file and "screen_space/<effect>.<pass>.wgsl", joined by newlines.
std::string effect_shader_source(std::string_view effect, std::string_view pass);

// Layouts and modules from the cache, failures as Device errors.
Result<gpu::BindGroupLayout> cached_layout(gpu::PipelineCache& cache, gpu::BindGroupLayoutKey key);
Result<gpu::ShaderModule> cached_module(gpu::PipelineCache& cache, std::string label, std::string wgsl);

// Layout entries visible to the compute stage.
gpu::LayoutEntry texture_entry(uint32_t binding,
                               WGPUTextureSampleType type = WGPUTextureSampleType_UnfilterableFloat);
gpu::LayoutEntry storage_entry(uint32_t binding, WGPUTextureFormat format);
gpu::LayoutEntry uniform_entry(uint32_t binding, uint64_t min_size = 0);
// A parameter block read as read-only storage (see gpu::kParamBlockUsage).
gpu::LayoutEntry param_block_entry(uint32_t binding);
gpu::LayoutEntry sampler_entry(uint32_t binding, WGPUSamplerBindingType type);

// A compute pipeline from `cache` whose layout holds `group` alone at group 0;
// failures are Device errors naming the object.
Result<gpu::ComputePipeline> compute_pipeline(gpu::PipelineCache& cache, WGPUShaderModule module,
                                              WGPUBindGroupLayout group, std::string_view layout_label,
                                              std::string_view pipeline_label, std::string_view entry);

// A compute stage with a bind group layout of its own; its module is
// `source(pass)`, labelled `module_label`.
struct ComputeStage {
  gpu::BindGroupLayout* layout;
  gpu::ComputePipeline* pipeline;
  gpu::BindGroupLayoutKey key;
  const char* pass;
  const char* module_label;
  const char* layout_label;
  const char* pipeline_label;
  const char* entry;
};
// Makes each stage's layout, module and pipeline in order, filling the slots;
// the first failure is returned (as a Device error).
VoidResult create_compute_stages(gpu::PipelineCache& cache, std::span<const ComputeStage> stages,
                                 std::string (*source)(std::string_view pass));

// Records one compute pass: the pipeline, `group` at 0, and the dispatch.
using gpu::record_compute_pass;

// Copies mip 0 of `src` into mip 0 of `dst` (width x height x 1).
void record_texture_copy(WGPUCommandEncoder encoder, WGPUTexture src, WGPUTexture dst, uint32_t width,
                         uint32_t height);

}  // namespace mervane::screen_space
