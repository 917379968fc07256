#pragma once
// Frame graph: a CPU-side plan of passes and the transient resources they read
// and write. compile() derives the pass dependencies, an execution order, a
// memory-aliasing plan over that order and the barriers between passes. It
// creates no GPU objects.
#include <webgpu.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/error.hpp"

namespace mervane::scheduling {

// Ids of resources and passes; each kind is counted from 0 on its own, so a
// resource and a pass may carry the same number.
struct ResourceHandle {
  uint64_t id = 0;
  friend auto operator<=>(const ResourceHandle&, const ResourceHandle&) = default;
};
struct PassHandle {
  uint64_t id = 0;
  friend auto operator<=>(const PassHandle&, const PassHandle&) = default;
};

struct HandleHash {
  size_t operator()(ResourceHandle h) const noexcept { return std::hash<uint64_t>{}(h.id); }
  size_t operator()(PassHandle h) const noexcept { return std::hash<uint64_t>{}(h.id); }
};

enum class ResourceType : uint8_t {
  ColorAttachment = 0,
  DepthStencilAttachment = 1,
  StorageBuffer = 2,
  UniformBuffer = 3,
  SampledTexture = 4,
};

struct Extent3d {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
};

struct ResourceDesc {
  std::string name;
  std::optional<uint64_t> size;      // bytes, for buffers
  std::optional<Extent3d> extent;    // for textures
  std::optional<uint32_t> usage;     // texture usage bits
  std::optional<WGPUTextureFormat> format;
  bool aliasable = false;            // may share memory with another resource
  ResourceType resource_type = ResourceType::ColorAttachment;
};

struct ResourceNode {
  ResourceDesc desc;
  std::optional<PassHandle> first_use;  // first pass added that touches it
  std::optional<PassHandle> last_use;   // last pass added that touches it
  std::optional<ResourceHandle> alias_of;  // owner of the memory it reuses
  bool transient = true;
};

struct PassNode {
  std::string name;
  std::vector<ResourceHandle> reads;
  std::vector<ResourceHandle> writes;
  std::vector<PassHandle> dependencies;  // passes writing something this one reads
  std::vector<PassHandle> dependents;    // passes reading something this one writes
};

enum class UsageFamily : uint8_t { Texture, Buffer };

struct UsageState {
  UsageFamily family = UsageFamily::Texture;
  uint32_t bits = 0;
  friend bool operator==(const UsageState&, const UsageState&) = default;
};

enum class BarrierKind : uint8_t { TextureTransition, BufferTransition, FullBarrier };

struct ResourceBarrier {
  ResourceHandle resource;
  BarrierKind kind = BarrierKind::FullBarrier;
  uint32_t from = 0;  // transitions only
  uint32_t to = 0;    // transitions only
  PassHandle pass;    // the pass the barrier is placed before
};

struct FrameGraphStats {
  uint64_t pass_count = 0;
  uint64_t resource_count = 0;
  uint64_t transient_count = 0;
  uint64_t aliased_count = 0;       // resources placed into another one's memory
  uint64_t memory_saved_bytes = 0;  // bytes not allocated thanks to aliasing
};

struct CompiledFrameGraph {
  std::vector<PassHandle> order;  // every pass after the passes it depends on
  std::vector<ResourceBarrier> barriers;
};

using PassSet = std::unordered_set<PassHandle, HandleHash>;

struct FrameGraph {
  std::unordered_map<ResourceHandle, ResourceNode, HandleHash> resources;
  std::unordered_map<PassHandle, PassNode, HandleHash> passes;
  std::unordered_map<ResourceHandle, UsageState, HandleHash> usage_states;  // barrier planning
  uint64_t next_resource_id = 0;
  uint64_t next_pass_id = 0;
  FrameGraphStats stats;

  // Adds a pass. Handles that name no resource are kept in the lists but
  // change no lifetime.
  PassHandle add_pass(std::string name, std::vector<ResourceHandle> reads,
                      std::vector<ResourceHandle> writes);

  // Fills dependencies, the statistics and the aliasing plan; returns the
  // execution order and the barrier plan, or "Circular dependency in
  // framegraph" (kind Render).
  Result<CompiledFrameGraph> compile();

  const ResourceNode* resource(ResourceHandle h) const;
  const PassNode* pass(PassHandle h) const;
};

// Adds a transient resource and returns its id.
ResourceHandle framegraph_add_node(FrameGraph& graph, ResourceDesc desc);

// Depth-first visit of `pass` and its dependencies, appending to `order` in
// post-order. Fails on a pass met again while it is being visited.
VoidResult framegraph_topo_sort(const FrameGraph& graph, PassHandle pass, PassSet& visited,
                                PassSet& visiting, std::vector<PassHandle>& order);

// Byte size used for memory accounting: `size`, else width x height x depth x
// 4 from `extent`, else 0.
uint64_t resource_bytes(const ResourceDesc& desc);

// Index of each pass in `order`.
std::unordered_map<PassHandle, size_t, HandleHash> order_positions(
    const std::vector<PassHandle>& order);

// First and last position in `order` of the passes that read or write each
// resource of the graph; resources no pass in the order touches are absent.
struct Lifetime {
  size_t first = 0;
  size_t last = 0;
};
std::unordered_map<ResourceHandle, Lifetime, HandleHash> lifetimes_in_order(
    const FrameGraph& graph, const std::vector<PassHandle>& order);

}  // namespace mervane::scheduling
