/*
 * Builds the compute pieces both tracers use: bind group layout entries, AOV views, bind groups
 * and one recorded dispatch. The AOV layout entries and the AOV bind group entries both number
 * their bindings first_binding plus the kind's index. A group built from aov_bindings therefore
 * lines up with a layout built from aov_entries when the same first_binding is passed.
 */
#include "path_tracing/kernel_layout.hpp"

#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/error.hpp"
#include "gpu/resources.hpp"

namespace mervane::path_tracing {

gpu::LayoutEntry uniform_entry(uint32_t binding) {
  // Only the binding type is set. The remaining buffer fields keep their defaults.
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
  // The binding is first_binding plus the kind's value. For example, first_binding 3 and kind 2
  // give binding 5.
  for (AovKind kind : kAllAovKinds)
    entries.push_back(storage_texture_entry(first_binding + static_cast<uint32_t>(kind), aov_format(kind)));
  return entries;
}

gpu::Expected<AovViews> aov_views_of(const AovTargets& targets) {
  AovViews views;
  for (AovKind kind : kAllAovKinds) {
    // The first missing kind ends the call. Views already made are released with the local array.
    auto it = targets.textures.find(kind);
    if (it == targets.textures.end()) return gpu::Error{std::string("AOV target missing: ") + aov_name(kind)};
    auto view = gpu::create_view(it->second.get(), std::string("AOV_") + aov_name(kind));
    if (!view) return view.error();
    // Each view is stored at its kind's index, so aov_bindings' slot k gets binding first_binding
    // + k, which matches aov_entries.
    views[static_cast<size_t>(kind)] = std::move(*view);
  }
  return views;
}

std::array<WGPUBindGroupEntry, 7> aov_bindings(const AovViews& views, uint32_t first_binding) {
  std::array<WGPUBindGroupEntry, 7> entries;
  // Every slot of views must be filled, since each one is bound.
  for (uint32_t k = 0; k < 7; ++k) entries[k] = gpu::view_binding(first_binding + k, views[k].get());
  return entries;
}

gpu::BindGroup make_bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                               std::span<const WGPUBindGroupEntry> entries) {
  WGPUBindGroupDescriptor desc{};
  desc.label = gpu::sv(label);
  desc.layout = layout;
  // The descriptor only points into entries, so the span must stay valid until the call returns.
  desc.entryCount = entries.size();
  desc.entries = entries.data();
  return gpu::BindGroup(wgpuDeviceCreateBindGroup(device, &desc));
}

void record_dispatch(WGPUCommandEncoder encoder, std::string_view pass_label, WGPUComputePipeline pipeline,
                     std::span<const gpu::BindGroup> groups, uint32_t width, uint32_t height) {
  WGPUComputePassDescriptor desc{};
  desc.label = gpu::sv(pass_label);
  gpu::ComputePassEncoder pass(wgpuCommandEncoderBeginComputePass(encoder, &desc));
  wgpuComputePassEncoderSetPipeline(pass.get(), pipeline);
  // Group i is set at index i, so the span's order must follow the pipeline layout's groups.
  for (size_t i = 0; i < groups.size(); ++i)
    wgpuComputePassEncoderSetBindGroup(pass.get(), static_cast<uint32_t>(i), groups[i].get(), 0, nullptr);
  // In 64-bit arithmetic, so sides near 2^32 do not wrap.
  const auto groups_x = static_cast<uint32_t>((uint64_t(width) + 7) / 8);
  // Rounded up so partial tiles are covered. Width 1920 gives 240 groups, 1921 gives 241, and 0
  // gives 0.
  const auto groups_y = static_cast<uint32_t>((uint64_t(height) + 7) / 8);
  wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups_x, groups_y, 1);
  // The pass is ended here, while the wrapper still holds it.
  wgpuComputePassEncoderEnd(pass.get());
}

}  // namespace mervane::path_tracing
