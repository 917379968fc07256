/*
 * Runs one tracer kernel on the GPU. tracer_pipeline fetches the shader, the five group layouts,
 * the pipeline layout and the compute pipeline from the cache. create_tracer_targets makes the
 * output texture and the AOV textures with their views. The caller then builds its GroupEntries,
 * which can bind those views. run_tracer creates the bind groups, records and submits the
 * dispatch, waits, and reads back targets.out. The layout helpers give compute-only entries at the
 * binding numbers the callers pass.
 */
#include "path_tracing/tracer_kernel.hpp"

#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/error.hpp"
#include "gpu/resources.hpp"

namespace mervane::path_tracing {

gpu::LayoutEntry uniform_entry(uint32_t binding) {
  return {.binding = binding, .visibility = WGPUShaderStage_Compute, .buffer = WGPUBufferBindingType_Uniform};
}

gpu::LayoutEntry storage_entry(uint32_t binding, bool read_only) {
  return {.binding = binding,
          .visibility = WGPUShaderStage_Compute,
          .buffer = read_only ? WGPUBufferBindingType_ReadOnlyStorage : WGPUBufferBindingType_Storage};
}

gpu::LayoutEntry storage_texture_entry(uint32_t binding, WGPUTextureFormat format) {
  return {.binding = binding,
          .visibility = WGPUShaderStage_Compute,
          .storage_access = WGPUStorageTextureAccess_WriteOnly,
          .storage_format = format};
}

std::vector<gpu::LayoutEntry> aov_entries(uint32_t first_binding) {
  std::vector<gpu::LayoutEntry> entries;
  for (AovKind kind : kAllAovKinds)
    entries.push_back(storage_texture_entry(first_binding + static_cast<uint32_t>(kind), aov_format(kind)));
  return entries;
}

gpu::Expected<AovViews> aov_views_of(const AovTargets& targets) {
  AovViews views;
  for (AovKind kind : kAllAovKinds) {
    auto it = targets.textures.find(kind);
    if (it == targets.textures.end()) return gpu::Error{std::string("AOV target missing: ") + aov_name(kind)};
    auto view = gpu::create_view(it->second.get(), std::string("AOV_") + aov_name(kind));
    if (!view) return view.error();
    views[static_cast<size_t>(kind)] = std::move(*view);
  }
  return views;
}

std::array<WGPUBindGroupEntry, 7> aov_bindings(const AovViews& views, uint32_t first_binding) {
  std::array<WGPUBindGroupEntry, 7> entries;
  for (uint32_t k = 0; k < 7; ++k) entries[k] = gpu::view_binding(first_binding + k, views[k].get());
  return entries;
}

gpu::Expected<TracerPipeline> tracer_pipeline(gpu::PipelineCache& cache, std::string_view prefix,
                                              const gpu::ShaderModuleKey& module,
                                              const std::array<gpu::BindGroupLayoutKey, kTracerGroups>& groups) {
  // The shader is fetched first. Any cache failure returns that error, and no partial pipeline is
  // kept.
  auto shader = cache.shader_module(module);
  if (!shader) return shader.error();
  TracerPipeline p;
  std::vector<WGPUBindGroupLayout> raw;
  for (size_t i = 0; i < kTracerGroups; ++i) {
    auto layout = cache.bind_group_layout(groups[i]);
    if (!layout) return layout.error();
    // raw holds borrowed handles in group order for the pipeline layout key. p.groups keeps the
    // owning handles alive.
    raw.push_back(layout->get());
    p.groups[i] = std::move(*layout);
  }
  const std::string name(prefix);
  auto layout = cache.pipeline_layout({name + "-pipeline-layout", raw});
  if (!layout) return layout.error();
  // The kernel's entry point must be named main.
  auto pipeline = cache.compute_pipeline({name + "-compute", layout->get(), shader->get(), "main"});
  if (!pipeline) return pipeline.error();
  p.pipeline = std::move(*pipeline);
  return p;
}

gpu::Expected<TracerTargets> create_tracer_targets(WGPUDevice device, std::string_view out_label, uint32_t width,
                                                   uint32_t height, uint32_t aov_flags) {
  TracerTargets t;
  // Storage lets the kernel write the texture. CopySrc lets readback_pt_output copy it out.
  auto out = gpu::create_texture(device, {.label = out_label,
                                          .width = width,
                                          .height = height,
                                          .format = WGPUTextureFormat_RGBA16Float,
                                          .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_StorageBinding});
  if (!out) return out.error();
  auto out_view = gpu::create_view(out->get(), out_label);
  if (!out_view) return out_view.error();
  const bool full = aov_flags != 0;
  // Any nonzero flag gives full-size AOVs. With flags 0, a 640 x 480 render still gets seven AOV
  // textures, each 1 x 1, so every binding has a texture.
  auto aovs = create_aov_targets(device, full ? width : 1, full ? height : 1, kAllAovKinds);
  if (!aovs) return aovs.error();
  auto views = aov_views_of(*aovs);
  if (!views) return views.error();
  // Members are moved into t only after every step succeeds, so a failure returns no half-built
  // targets.
  t.out = std::move(*out);
  t.out_view = std::move(*out_view);
  t.aovs = std::move(*aovs);
  t.aov_views = std::move(*views);
  return t;
}

Result<Rgba8, std::string> run_tracer(WGPUDevice device, WGPUQueue queue, std::string_view prefix,
                                      const TracerPipeline& pipeline, const GroupEntries& entries,
                                      const TracerTargets& targets, uint32_t width, uint32_t height) {
  const std::string name(prefix);
  // The scope is opened before the bind groups are created, so creation errors there are caught by
  // scope.finish.
  gpu::ErrorScope scope(device);
  std::array<gpu::BindGroup, kTracerGroups> groups;
  for (size_t i = 0; i < kTracerGroups; ++i) {
    const std::string label = name + "-bg" + std::to_string(i);
    WGPUBindGroupDescriptor desc{};
    desc.label = gpu::sv(label);
    desc.layout = pipeline.groups[i].get();
    // entries[i] must match the layout of group i. A mismatch shows up only as a scope error.
    desc.entryCount = entries[i].size();
    desc.entries = entries[i].data();
    groups[i] = gpu::BindGroup(wgpuDeviceCreateBindGroup(device, &desc));
  }

  auto encoder = gpu::create_command_encoder(device, name + "-encoder");
  // An encoder failure returns early, before any pass is recorded.
  if (!encoder) return encoder.error().message;
  {
    const std::string pass_label = name + "-cpass";
    WGPUComputePassDescriptor desc{};
    desc.label = gpu::sv(pass_label);
    gpu::ComputePassEncoder pass(wgpuCommandEncoderBeginComputePass(encoder->get(), &desc));
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.pipeline.get());
    for (size_t i = 0; i < kTracerGroups; ++i)
      wgpuComputePassEncoderSetBindGroup(pass.get(), static_cast<uint32_t>(i), groups[i].get(), 0, nullptr);
    // In 64-bit arithmetic, so sides near 2^32 do not wrap.
    const auto groups_x = static_cast<uint32_t>((uint64_t(width) + 7) / 8);
    const auto groups_y = static_cast<uint32_t>((uint64_t(height) + 7) / 8);
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups_x, groups_y, 1);
    wgpuComputePassEncoderEnd(pass.get());
  }
  gpu::Status submitted = gpu::submit(device, queue, std::move(*encoder));
  // An error caught by the scope is returned in preference to the submission status.
  if (auto e = scope.finish()) return e->message;
  if (!submitted) return submitted.error().message;
  // The queue is drained before the output is read back.
  gpu::wait_idle(device);
  // Only targets.out is read, so the kernel must write through that texture's view.
  return readback_pt_output(device, queue, targets.out.get(), width, height);
}

}  // namespace mervane::path_tracing
