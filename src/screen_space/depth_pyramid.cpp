/*
 * Builds a minimum-depth pyramid on the GPU. create_depth_pyramid makes the R32Float mip chain and
 * two compute pipelines for one size. record_hzb_build then records a copy of the caller's depth
 * into level 0, followed by one downsample dispatch per higher level. hzb_mip_count and
 * hzb_down_passes fix the level count and per-level sizes that both the texture and the dispatch
 * loop rely on, so the two agree.
 */
#include "screen_space/depth_pyramid.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "screen_space/common.hpp"
#include "shaders/registry.hpp"

namespace mervane::screen_space {

// One level per bit of the larger side, so the chain halves that side down to 1: 1920 x 1080 gives
// bit_width(1920) = 11 levels. A zero side yields 1 rather than 0, which keeps the texture's mip
// count valid.
uint32_t hzb_mip_count(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return 1;
  return static_cast<uint32_t>(std::bit_width(std::max(width, height)));
}

// Sizes use floor halving clamped at 1, the same way mip sizes shrink, so each pass carries the
// size of the level it writes. For 1920 x 1080 the heights run 1080, 540, ..., 2, 1, and level 10
// is 1 x 1. For 4 x 1 the passes are 2 x 1 then 1 x 1, with the clamp holding the height at 1.
std::vector<HzbPass> hzb_down_passes(uint32_t width, uint32_t height) {
  std::vector<HzbPass> passes;
  uint32_t w = width, h = height;
  const uint32_t levels = hzb_mip_count(width, height);
  for (uint32_t level = 1; level < levels; ++level) {
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
    passes.push_back({level, w, h, groups_of_8(w), groups_of_8(h)});
  }
  return passes;
}

// Every fallible step is checked before anything is moved into hzb, so a failure returns only the
// error and the objects already made are dropped with their locals. Both pipelines come from one
// shader module. The copy layout reads a depth-sample texture at binding 0, the down layout reads
// a float texture there, and both write R32Float storage at binding 1.
Result<DepthPyramid> create_depth_pyramid(gpu::PipelineCache& cache, uint32_t width, uint32_t height) {
  WGPUDevice device = cache.device().get();
  DepthPyramid hzb;
  hzb.width = width;
  hzb.height = height;
  hzb.mip_count = hzb_mip_count(width, height);
  auto texture = gpu::create_texture(device, {.label = "p5.hzb.pyramid",
                                              .width = width,
                                              .height = height,
                                              .format = WGPUTextureFormat_R32Float,
                                              .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                                       WGPUTextureUsage_StorageBinding,
                                              .mip_levels = hzb.mip_count});
  if (!texture) return RenderError::device(texture.error().message);
  hzb.texture = std::move(texture).value();

  auto module = cache.shader_module(
      {"p5.hzb.build.shader", std::string(shaders::source("screen_space/hzb.build.wgsl"))});
  if (!module) return RenderError::device(module.error().message);
  auto copy_layout = cache.bind_group_layout(
      {"p5.hzb.bgl.copy",
       {texture_entry(0, WGPUTextureSampleType_Depth), storage_entry(1, WGPUTextureFormat_R32Float)}});
  if (!copy_layout) return RenderError::device(copy_layout.error().message);
  auto down_layout = cache.bind_group_layout(
      {"p5.hzb.bgl.down", {texture_entry(0), storage_entry(1, WGPUTextureFormat_R32Float), uniform_entry(2)}});
  if (!down_layout) return RenderError::device(down_layout.error().message);
  auto copy = compute_pipeline(cache, module->get(), copy_layout->get(), "p5.hzb.pl.copy", "p5.hzb.pipe.copy",
                               "cs_copy");
  if (!copy) return std::move(copy).error();
  auto down = compute_pipeline(cache, module->get(), down_layout->get(), "p5.hzb.pl.down", "p5.hzb.pipe.down",
                               "cs_downsample");
  if (!down) return std::move(down).error();
  hzb.copy_layout = std::move(copy_layout).value();
  hzb.down_layout = std::move(down_layout).value();
  hzb.copy_pipeline = std::move(copy).value();
  hzb.down_pipeline = std::move(down).value();
  return hzb;
}

VoidResult record_hzb_build(const DepthPyramid& hzb, WGPUDevice device, WGPUCommandEncoder encoder,
                            WGPUTextureView depth_view) {
  const auto fail = [](const gpu::Error& e) { return RenderError::render(e.message); };
  auto mip0 = gpu::create_view(hzb.texture.get(), "p5.hzb.mip0",
                               {.dimension = WGPUTextureViewDimension_2D, .mip_count = 1});
  if (!mip0) return fail(mip0.error());
  const WGPUBindGroupEntry copy_entries[] = {gpu::view_binding(0, depth_view), gpu::view_binding(1, mip0->get())};
  auto copy_group = gpu::create_bind_group(device, "p5.hzb.bg.copy", hzb.copy_layout.get(), copy_entries);
  if (!copy_group) return fail(copy_group.error());
  // A zero flag uploaded once as the uniform that every downsample bind group shares.
  const uint32_t reversed_z = 0;
  auto params = gpu::create_buffer_with_data(device, "p5.hzb.params", &reversed_z, sizeof(reversed_z),
                                             WGPUBufferUsage_Uniform);
  if (!params) return fail(params.error());

  // Bind groups for every level first, so a refused one records nothing.
  std::vector<gpu::BindGroup> down_groups;
  const std::vector<HzbPass> passes = hzb_down_passes(hzb.width, hzb.height);
  for (const HzbPass& pass : passes) {
    auto src = gpu::create_view(hzb.texture.get(), "p5.hzb.src.prev",
                                {.dimension = WGPUTextureViewDimension_2D, .base_mip = pass.level - 1, .mip_count = 1});
    if (!src) return fail(src.error());
    auto dst = gpu::create_view(hzb.texture.get(), "p5.hzb.dst.curr",
                                {.dimension = WGPUTextureViewDimension_2D, .base_mip = pass.level, .mip_count = 1});
    if (!dst) return fail(dst.error());
    const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, src->get()), gpu::view_binding(1, dst->get()),
                                          gpu::buffer_binding(2, params->get())};
    auto group = gpu::create_bind_group(device, "p5.hzb.bg.down", hzb.down_layout.get(), entries);
    if (!group) return fail(group.error());
    down_groups.push_back(std::move(group).value());
  }

  // The copy is recorded first, then the passes in level order. Each downsample reads the level
  // the previous dispatch wrote, so reordering would read mips not yet written.
  record_compute_pass(encoder, "p5.hzb.pass.copy", hzb.copy_pipeline.get(), copy_group->get(),
                      groups_of_8(hzb.width), groups_of_8(hzb.height));
  for (size_t i = 0; i < passes.size(); ++i)
    record_compute_pass(encoder, "p5.hzb.pass.down", hzb.down_pipeline.get(), down_groups[i].get(),
                        passes[i].groups_x, passes[i].groups_y);
  return {};
}

}  // namespace mervane::screen_space
