/*
 * Creates and updates the ring of light buffers and formats their CPU copy for diagnostics.
 * create_light_buffer makes the layout, three storage and three metadata buffers, the environment
 * buffer and a default bind group over slot 0. Each frame, next_frame advances the slot, the
 * counter and the seed. update_light_buffer then writes the lights and metadata into that slot and
 * rebinds to it. Only a successful update changes light_count, cpu_lights and bind_group.
 * format_light_buffer_debug reads only that CPU copy.
 */
#include "lighting/light_buffer.hpp"

#include <bit>
#include <cmath>

#include "gpu/bind_entries.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/format.hpp"

namespace mervane::lighting {
namespace {

// These binding numbers must agree with both the layout below and the entries of
// create_slot_bind_group.
constexpr uint32_t kStorageBinding = 3;
constexpr uint32_t kCountBinding = 4;
constexpr uint32_t kEnvironmentBinding = 5;

constexpr WGPUShaderStage kVisibility = WGPUShaderStage_Fragment | WGPUShaderStage_Compute;

// Binds the storage and metadata buffers of `slot` together with the single environment buffer
// that every slot shares.
gpu::Expected<gpu::BindGroup> create_slot_bind_group(WGPUDevice device, const LightBuffer& lb, uint64_t slot,
                                                     const std::string& label) {
  const WGPUBindGroupEntry entries[] = {
      gpu::buffer_binding(kStorageBinding, lb.storage_buffers[slot].get()),
      gpu::buffer_binding(kCountBinding, lb.count_buffers[slot].get()),
      gpu::buffer_binding(kEnvironmentBinding, lb.environment_buffer.get()),
  };
  WGPUBindGroupDescriptor desc{};
  desc.label = gpu::sv(label);
  desc.layout = lb.bind_group_layout.get();
  desc.entryCount = std::size(entries);
  desc.entries = entries;
  // The scope collects validation errors from the create call. A null handle without a reported
  // error still fails through the second check.
  gpu::ErrorScope scope(device);
  gpu::BindGroup group(wgpuDeviceCreateBindGroup(device, &desc));
  if (auto e = scope.finish()) return gpu::Error{"failed to create bind group \"" + label + "\": " + e->message};
  if (!group) return gpu::Error{"failed to create bind group \"" + label + "\""};
  return group;
}

// "[x, y, z]" with two decimals each.
std::string vec3_text(const float* v) {
  std::string out(1, '[');
  for (int i = 0; i < 3; ++i) {
    if (i) out += ", ";
    out += fmt::fixed(v[i], 2);
  }
  out += ']';
  return out;
}

// Chooses fields by the numeric type_. Position and range are built once and reused by the cases
// that print them. Disk and sphere lights print area_half[0] as their radius. An unknown value
// prints its number and no further fields.
void append_light(std::string& out, size_t i, const LightGPU& l) {
  out += "  Light " + std::to_string(i) + ": " + light_type_name(l.type_) + "\n";
  out += "    Intensity: " + fmt::fixed(l.intensity, 2) + ", Color: " + vec3_text(l.color) + "\n";
  const std::string position = "    Position: " + vec3_text(l.pos_ws);
  const std::string range = "Range: " + fmt::fixed(l.range, 2);
  switch (l.type_) {
    case static_cast<uint32_t>(LightType::Directional):
      out += "    Direction: " + vec3_text(l.dir_ws) + "\n";
      break;
    case static_cast<uint32_t>(LightType::Point):
      out += position + ", " + range + "\n";
      break;
    case static_cast<uint32_t>(LightType::Spot):
      out += position + ", Direction: " + vec3_text(l.dir_ws) + "\n";
      out += "    Cone: inner_cos=" + fmt::fixed(l.cone_cos[0], 2) + ", outer_cos=" + fmt::fixed(l.cone_cos[1], 2) +
             ", " + range + "\n";
      break;
    case static_cast<uint32_t>(LightType::Environment):
      out += "    Texture Index: " + std::to_string(l.env_texture_index) + "\n";
      break;
    case static_cast<uint32_t>(LightType::AreaRect):
      out += position + ", Normal: " + vec3_text(l.dir_ws) + "\n";
      out += "    Half-extents: width=" + fmt::fixed(l.area_half[0], 2) + ", height=" + fmt::fixed(l.area_half[1], 2) +
             "\n";
      break;
    case static_cast<uint32_t>(LightType::AreaDisk):
      out += position + ", Normal: " + vec3_text(l.dir_ws) + "\n";
      out += "    Radius: " + fmt::fixed(l.area_half[0], 2) + "\n";
      break;
    case static_cast<uint32_t>(LightType::AreaSphere):
      out += position + "\n";
      out += "    Radius: " + fmt::fixed(l.area_half[0], 2) + "\n";
      break;
    default:
      out += "    (Unknown light type: " + std::to_string(l.type_) + ")\n";
      break;
  }
  out += "\n";
}

}  // namespace

gpu::Expected<gpu::BindGroupLayout> create_light_bind_group_layout(gpu::PipelineCache& cache) {
  return cache.bind_group_layout(
      {"Light Buffer Bind Group Layout",
       {{.binding = kStorageBinding, .visibility = kVisibility, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
        {.binding = kCountBinding, .visibility = kVisibility, .buffer = WGPUBufferBindingType_Uniform},
        {.binding = kEnvironmentBinding, .visibility = kVisibility, .buffer = WGPUBufferBindingType_Uniform}}});
}

gpu::Expected<gpu::Buffer> create_light_storage_buffer(WGPUDevice device, uint32_t slot) {
  return gpu::create_buffer(device, "Light Storage Buffer " + std::to_string(slot), kLightStorageBytes,
                            WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
}

gpu::Expected<gpu::Buffer> create_light_count_buffer(WGPUDevice device, uint32_t slot) {
  return gpu::create_buffer(device, "Light Count Buffer " + std::to_string(slot), kLightMetadataBytes,
                            WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
}

gpu::Expected<LightBuffer> create_light_buffer(gpu::PipelineCache& cache) {
  WGPUDevice device = cache.device().get();
  LightBuffer lb;
  auto layout = create_light_bind_group_layout(cache);
  if (!layout) return layout.error();
  lb.bind_group_layout = std::move(layout).value();
  // Slots are created in order. The first failure returns its error, and the LightBuffer under
  // construction is discarded.
  for (uint32_t i = 0; i < kLightSlots; ++i) {
    auto b = create_light_storage_buffer(device, i);
    if (!b) return b.error();
    lb.storage_buffers[i] = std::move(b).value();
  }
  for (uint32_t i = 0; i < kLightSlots; ++i) {
    auto b = create_light_count_buffer(device, i);
    if (!b) return b.error();
    lb.count_buffers[i] = std::move(b).value();
  }
  auto env = gpu::create_buffer(device, "Light Environment Stub Buffer", kEnvironmentParamsBytes,
                                WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!env) return env.error();
  lb.environment_buffer = std::move(env).value();
  // Binds slot 0 before any write. WebGPU zero-initialises buffers, so this group reads a count of
  // zero.
  auto group = create_slot_bind_group(device, lb, 0, "Light Bind Group Default (Zero Lights)");
  if (!group) return group.error();
  lb.bind_group = std::move(group).value();
  return lb;
}

void next_frame(LightBuffer& lb) {
  // Cycles 0, 1, 2, 0. While each frame calls this once before updating, a frame writes a
  // different slot from the two frames before it.
  lb.frame_slot = (lb.frame_slot + 1) % kLightSlots;
  lb.frame_counter += 1;
  // Frame 1 gives fract(0.5+0.75488…) ≈ 0.2549 and fract(0.5+0.56984…) ≈ 0.0698.
  lb.sequence_seed = r2_sample(lb.frame_counter);
}

Result<void, std::string> update_light_buffer(LightBuffer& lb, WGPUDevice device, WGPUQueue queue,
                                              std::span<const LightGPU> lights) {
  // Checked before any GPU work, so too many lights leaves the buffers and the CPU state
  // unchanged.
  if (lights.size() > kMaxLights)
    return "Too many lights: " + std::to_string(lights.size()) + " (max " + std::to_string(kMaxLights) + ")";
  const uint64_t slot = lb.frame_slot;
  const auto n = static_cast<uint32_t>(lights.size());
  // The frame counter keeps only its low 32 bits. The seed floats travel as raw bit patterns for
  // the shader to reinterpret.
  const LightMetadata meta{n, static_cast<uint32_t>(lb.frame_counter), std::bit_cast<uint32_t>(lb.sequence_seed[0]),
                           std::bit_cast<uint32_t>(lb.sequence_seed[1])};
  const std::array<float, 4> environment{0.0f, 0.0f, 0.0f, 0.0f};

  gpu::ErrorScope scope(device);
  // A zero-byte write is skipped. The count in the metadata tells shaders how many records to
  // read.
  if (n > 0) gpu::write_buffer(queue, lb.storage_buffers[slot].get(), 0, lights.data(), lights.size_bytes());
  gpu::write_buffer(queue, lb.count_buffers[slot].get(), 0, &meta, sizeof meta);
  gpu::write_buffer(queue, lb.environment_buffer.get(), 0, environment.data(), sizeof environment);
  // The writes are already queued when bind group creation can still fail. A failure at that point
  // returns before the CPU fields change.
  if (auto e = scope.finish()) return "light buffer upload failed: " + e->message;

  auto group = create_slot_bind_group(device, lb, slot, "Light Bind Group Frame " + std::to_string(slot));
  if (!group) return group.error().message;
  lb.light_count = n;
  lb.cpu_lights.assign(lights.begin(), lights.end());
  // The group is rebuilt for the current slot on every update, even if that slot has a group from
  // earlier.
  lb.bind_group = std::move(group).value();
  return {};
}

std::array<float, 2> r2_sample(uint64_t n) {
  constexpr double kA1 = 0.7548776662466927;  // 1/g, g the plastic number
  constexpr double kA2 = 0.5698402909980532;  // 1/g^2
  const auto fract = [](double v) { return v - std::floor(v); };
  const double d = static_cast<double>(n);
  // Frame n is fract(0.5 + n·a) per axis, with a = 1/g and 1/g² of the plastic number, so frame 0
  // is (0.5, 0.5).
  return {static_cast<float>(fract(0.5 + d * kA1)), static_cast<float>(fract(0.5 + d * kA2))};
}

std::string format_light_buffer_debug(const LightBuffer& lb) {
  std::string out = "LightBuffer Debug Info:\n";
  out += "  Count: " + std::to_string(lb.light_count) + " lights\n";
  out += "  Frame: " + std::to_string(lb.frame_counter) + " (seed: [" + fmt::fixed(lb.sequence_seed[0], 3) + ", " +
         fmt::fixed(lb.sequence_seed[1], 3) + "])\n";
  out += "\n";
  // Lists cpu_lights, so it shows the last successful update and not the GPU contents.
  for (size_t i = 0; i < lb.cpu_lights.size(); ++i) append_light(out, i, lb.cpu_lights[i]);
  return out;
}

}  // namespace mervane::lighting
