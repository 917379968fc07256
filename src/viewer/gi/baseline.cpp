/*
 * Builds and records the GI baseline: two compute programs taken from the pipeline cache, five
 * surface-sized half-float targets, and the passes that re-run the lit pass, copy its output and
 * split it. create_gi_baseline_resources must run before any recording, since the recorders read
 * the layouts, pipelines and target views stored in GiBaseline; create_gi_targets alone remakes
 * the targets at a new size. Bind groups are made anew on every recording, so they point at the
 * current lit output and G-buffer views.
 */
#include "viewer/gi/baseline.hpp"

#include <string>

#include "gpu/pipeline_cache.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "viewer/gi/entries.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/lit.hpp"
#include "viewer/main_loop/workgroups.hpp"

namespace mervane::viewer {
namespace {

// The layout and pipeline of one GI compute program; the layout is kept because each recording
// makes its bind groups against it.
struct Program {
  gpu::BindGroupLayout bgl;
  gpu::ComputePipeline pipeline;
};

// Asks the cache for the bind-group layout, shader module, pipeline layout and pipeline in turn,
// each labelled "viewer.gi.<name>.*" (e.g. "viewer.gi.split.bgl"), with entry point "cs_main"; the
// first failure is returned, and only the layout and pipeline are handed back.
gpu::Expected<Program> make_program(gpu::PipelineCache& cache, const char* name, const char* source,
                                    std::vector<gpu::LayoutEntry> entries) {
  const std::string prefix = std::string("viewer.gi.") + name;
  auto bgl = cache.bind_group_layout({prefix + ".bgl", std::move(entries)});
  if (!bgl) return bgl.error();
  auto module = cache.shader_module({prefix + ".shader", std::string(shaders::source(source))});
  if (!module) return module.error();
  auto layout = cache.pipeline_layout({prefix + ".pl", {bgl->get()}});
  if (!layout) return layout.error();
  auto pipeline = cache.compute_pipeline(
      {.label = prefix + ".pipeline", .layout = layout->get(), .module = module->get(), .entry = "cs_main"});
  if (!pipeline) return pipeline.error();
  return Program{std::move(*bgl), std::move(*pipeline)};
}

gpu::Expected<GiTarget> make_target(WGPUDevice device, const char* label, WGPUTextureUsage extra, uint32_t width,
                                    uint32_t height) {
  // Every target is read by a later program and written as a storage image; `extra` adds
  // copy-source use for the images a capture reads back.
  auto texture = gpu::create_texture(device, {.label = label,
                                              .width = width,
                                              .height = height,
                                              .format = WGPUTextureFormat_RGBA16Float,
                                              .usage = WGPUTextureUsage_TextureBinding |
                                                       WGPUTextureUsage_StorageBinding | extra});
  if (!texture) return texture.error();
  // The view is labelled after the texture, e.g. "viewer.gi.debug.view".
  auto view = gpu::create_view(texture->get(), std::string(label) + ".view");
  if (!view) return view.error();
  return GiTarget{std::move(*texture), std::move(*view)};
}

}  // namespace

gpu::Status create_gi_targets(Viewer& v, uint32_t width, uint32_t height) {
  // The diffuse and specular parts are copy sources too, so a capture can
  // read back every baseline image.
  const struct {
    const char* label;
    WGPUTextureUsage extra;
  } rows[5] = {{"viewer.gi.baseline.hdr", WGPUTextureUsage_CopySrc},
               {"viewer.gi.baseline.diffuse.hdr", WGPUTextureUsage_CopySrc},
               {"viewer.gi.baseline.spec.hdr", WGPUTextureUsage_CopySrc},
               {"viewer.gi.output.hdr", WGPUTextureUsage_CopySrc},
               {"viewer.gi.debug", WGPUTextureUsage_None}};
  // The five are made into a local array first and moved into the viewer only after all succeed,
  // so a failure part-way leaves the previous targets in place.
  GiTarget made[5];
  for (int i = 0; i < 5; ++i) {
    auto target = make_target(v.device.get(), rows[i].label, rows[i].extra, width, height);
    if (!target) return target.error();
    made[i] = std::move(*target);
  }
  // The indices follow the rows table; reordering one without the other would bind the wrong image
  // to each role.
  GiBaseline& gi = v.gi_baseline;
  gi.baseline = std::move(made[0]);
  gi.diffuse = std::move(made[1]);
  gi.spec = std::move(made[2]);
  gi.output = std::move(made[3]);
  gi.debug = std::move(made[4]);
  return {};
}

gpu::Status create_gi_baseline_resources(Viewer& v) {
  gpu::PipelineCache& cache = *v.cache;
  auto baseline = make_program(cache, "baseline", "viewer/gi_baseline.compute.wgsl", {gi_entries::texture(0), gi_entries::hdr_storage(1)});
  if (!baseline) return baseline.error();
  auto split = make_program(cache, "split", "viewer/gi_split.compute.wgsl",
                            {gi_entries::texture(0), gi_entries::texture(1), gi_entries::texture(2),
                             gi_entries::hdr_storage(3), gi_entries::hdr_storage(4)});
  if (!split) return split.error();
  // Both programs are built before any target, so a program failure returns before anything is
  // stored; the targets are stored by create_gi_targets itself, just ahead of the programs.
  if (auto s = create_gi_targets(v, v.surface_config.width, v.surface_config.height); !s) return s;
  GiBaseline& gi = v.gi_baseline;
  gi.baseline_bgl = std::move(baseline->bgl);
  gi.baseline_pipeline = std::move(baseline->pipeline);
  gi.split_bgl = std::move(split->bgl);
  gi.split_pipeline = std::move(split->pipeline);
  return {};
}

gpu::Status record_gi_copy_and_split(WGPUDevice device, WGPUCommandEncoder encoder, const GiBaseline& gi,
                                     const GiSplitInputs& in, uint32_t width, uint32_t height) {
  // The same workgroup counts serve both passes, since the copy and the split cover the same width
  // x height.
  const auto groups = workgroups_8x8(width, height);
  // The copy reads the lit output at binding 0 and writes the baseline image at binding 1,
  // matching the layout built for "baseline".
  const auto copy = gi_entries::views<2>({in.lit, gi.baseline.view.get()});
  auto copy_group = gpu::create_bind_group(device, "viewer.gi.baseline.bg", gi.baseline_bgl.get(), copy);
  if (!copy_group) return copy_group.error();

  // The split takes lit, normal and material as inputs 0 to 2 and writes the diffuse and specular
  // images at 3 and 4.
  const auto split =
      gi_entries::views<5>({in.lit, in.normal, in.material, gi.diffuse.view.get(), gi.spec.view.get()});
  auto split_group = gpu::create_bind_group(device, "viewer.gi.baseline.split.bg", gi.split_bgl.get(), split);
  if (!split_group) return split_group.error();

  // Both bind groups exist before either pass is recorded, so a failure leaves nothing of the pair
  // in the encoder; the copy is recorded ahead of the split.
  gpu::record_compute_pass(encoder, "viewer.gi.baseline.copy", gi.baseline_pipeline.get(), copy_group->get(),
                           groups[0], groups[1]);
  gpu::record_compute_pass(encoder, "viewer.gi.baseline.split", gi.split_pipeline.get(), split_group->get(),
                           groups[0], groups[1]);
  return {};
}

gpu::Status record_gi_baseline_passes(Viewer& v, WGPUCommandEncoder encoder) {
  // Checked before anything is recorded, because the split reads the G-buffer's normal and
  // material views.
  if (!v.effects) return gpu::Error{"GI baseline needs the G-buffer of the screen-space effects"};
  // The lit pass goes into the same encoder first, so the copy and the split read this run's lit
  // output.
  record_lit_pass(v, encoder, "viewer.lit.bg.gi_baseline", "viewer.lit.baseline", false);
  const screen_space::GBuffer& g = v.effects->gbuffer;
  return record_gi_copy_and_split(v.device.get(), encoder, v.gi_baseline,
                                  {v.lit_output_view.get(), g.normal_view.get(), g.material_view.get()},
                                  v.surface_config.width, v.surface_config.height);
}

}  // namespace mervane::viewer
