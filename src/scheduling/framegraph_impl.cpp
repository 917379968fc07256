/*
 * Builds a frame graph and compiles it into an execution order and a barrier plan. add_pass and
 * framegraph_add_node fill the id-keyed maps. compile then derives read-after-write dependencies
 * and sorts the passes depth first, starting from the smallest id. Next it places aliasable
 * transient resources into shared memory slots by their lifetimes over that order, and it hands
 * copies of the ordered pass records to plan_barriers. Dependencies, aliasing and stats are
 * cleared and rebuilt on every compile.
 */
#include "scheduling/framegraph_impl.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "scheduling/framegraph_barriers.hpp"

namespace mervane::scheduling {

namespace {

constexpr const char* kCycle = "Circular dependency in framegraph";

// On overflow both helpers return the largest uint64_t instead of wrapping, using the GCC and
// Clang checked-arithmetic builtins.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

template <class Map>
auto sorted_keys(const Map& map) {
  std::vector<typename Map::key_type> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

template <class T>
void push_unique(std::vector<T>& v, const T& x) {
  if (!contains(v, x)) v.push_back(x);
}

}  // namespace

ResourceHandle framegraph_add_node(FrameGraph& graph, ResourceDesc desc) {
  // Ids come from a counter and are never reused, even when two resources share a description.
  ResourceHandle handle{graph.next_resource_id++};
  ResourceNode node;
  node.desc = std::move(desc);
  graph.resources.emplace(handle, std::move(node));
  return handle;
}

PassHandle FrameGraph::add_pass(std::string name, std::vector<ResourceHandle> reads,
                                std::vector<ResourceHandle> writes) {
  PassHandle handle{next_pass_id++};
  // first_use and last_use follow pass ids in the order passes were added, reads before writes;
  // handles not in the graph are ignored.
  auto touch = [&](ResourceHandle r) {
    auto it = resources.find(r);
    if (it == resources.end()) return;
    if (!it->second.first_use) it->second.first_use = handle;
    it->second.last_use = handle;
  };
  for (ResourceHandle r : reads) touch(r);
  for (ResourceHandle r : writes) touch(r);
  PassNode node;
  node.name = std::move(name);
  node.reads = std::move(reads);
  node.writes = std::move(writes);
  passes.emplace(handle, std::move(node));
  return handle;
}

const ResourceNode* FrameGraph::resource(ResourceHandle h) const {
  auto it = resources.find(h);
  return it == resources.end() ? nullptr : &it->second;
}

const PassNode* FrameGraph::pass(PassHandle h) const {
  auto it = passes.find(h);
  return it == passes.end() ? nullptr : &it->second;
}

uint64_t resource_bytes(const ResourceDesc& desc) {
  // An explicit size wins. Otherwise a texture is counted at four bytes per texel, so 1920 x 1080
  // x 1 gives 8294400 bytes. Products saturate, and a description with neither size nor extent
  // gives 0.
  if (desc.size) return *desc.size;
  if (desc.extent) {
    uint64_t texels = saturating_mul(saturating_mul(desc.extent->width, desc.extent->height),
                                     desc.extent->depth);
    return saturating_mul(texels, 4);
  }
  return 0;
}

std::unordered_map<PassHandle, size_t, HandleHash> order_positions(
    const std::vector<PassHandle>& order) {
  std::unordered_map<PassHandle, size_t, HandleHash> pos;
  // emplace keeps the first index of a repeated id.
  for (size_t i = 0; i < order.size(); ++i) pos.emplace(order[i], i);
  return pos;
}

std::unordered_map<ResourceHandle, Lifetime, HandleHash> lifetimes_in_order(
    const FrameGraph& graph, const std::vector<PassHandle>& order) {
  std::unordered_map<ResourceHandle, Lifetime, HandleHash> out;
  for (size_t i = 0; i < order.size(); ++i) {
    const PassNode* pass = graph.pass(order[i]);
    if (!pass) continue;
    auto touch = [&](ResourceHandle r) {
      if (!graph.resource(r)) return;
      // Lifetimes are positions in `order`, not pass ids: the first touch sets both ends, and
      // later touches widen them. Passes and resources missing from the graph are skipped.
      auto [it, fresh] = out.try_emplace(r, Lifetime{i, i});
      if (!fresh) {
        it->second.first = std::min(it->second.first, i);
        it->second.last = std::max(it->second.last, i);
      }
    };
    for (ResourceHandle r : pass->reads) touch(r);
    for (ResourceHandle r : pass->writes) touch(r);
  }
  return out;
}

VoidResult framegraph_topo_sort(const FrameGraph& graph, PassHandle pass, PassSet& visited,
                                PassSet& visiting, std::vector<PassHandle>& order) {
  // visiting holds the passes on the current recursion path, so meeting one of them again means a
  // cycle; visited passes are already in `order`. Dependencies are pushed before the pass itself,
  // so every pass comes after its dependencies.
  if (visiting.count(pass)) return RenderError::render(kCycle);
  if (visited.count(pass)) return {};
  visiting.insert(pass);
  if (const PassNode* node = graph.pass(pass)) {
    for (PassHandle dep : node->dependencies) {
      VoidResult r = framegraph_topo_sort(graph, dep, visited, visiting, order);
      if (!r) return r;
    }
  }
  visiting.erase(pass);
  visited.insert(pass);
  order.push_back(pass);
  return {};
}

namespace {

// A read of U on a resource that T writes makes U depend on T. Only
// read-after-write links passes.
void link_dependencies(FrameGraph& graph) {
  // Both lists are cleared first so a repeated compile does not keep stale links.
  for (auto& [id, pass] : graph.passes) {
    pass.dependencies.clear();
    pass.dependents.clear();
  }
  const std::vector<PassHandle> ids = sorted_keys(graph.passes);
  for (PassHandle u : ids) {
    PassNode& reader = graph.passes.at(u);
    for (PassHandle t : ids) {
      if (t == u) continue;
      PassNode& writer = graph.passes.at(t);
      // For example, when A writes X and B reads X, B gets A in dependencies and A gets B in
      // dependents. Write-after-write and write-after-read pairs are not linked, and a pass that
      // reads what it writes itself is skipped.
      bool linked = std::any_of(reader.reads.begin(), reader.reads.end(),
                                [&](ResourceHandle r) { return contains(writer.writes, r); });
      if (!linked) continue;
      push_unique(reader.dependencies, t);
      push_unique(writer.dependents, u);
    }
  }
}

// Places every aliasable transient resource into a memory slot shared with
// resources of the same type whose lifetimes, measured over the execution
// order, end before it begins. Resources are taken by start of lifetime, so
// a slot is free for a newcomer when its latest occupant has ended; each
// resource joins at most one slot, and alias_of names the slot's first
// occupant. A slot is as large as its largest occupant; the bytes saved are
// what its other occupants would have taken on their own.
void plan_aliasing(FrameGraph& graph, const std::vector<PassHandle>& order) {
  const auto lifetimes = lifetimes_in_order(graph, order);
  struct Candidate {
    ResourceHandle handle;
    Lifetime life;
  };
  std::vector<Candidate> candidates;
  for (const auto& [handle, node] : graph.resources) {
    if (!node.transient || !node.desc.aliasable) continue;
    auto it = lifetimes.find(handle);
    if (it == lifetimes.end()) continue;
    candidates.push_back({handle, it->second});
  }
  // Sorting by first use, then last use, then handle makes the placement the same on every run.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.life.first, a.life.last, a.handle) < std::tie(b.life.first, b.life.last, b.handle);
  });

  struct Slot {
    ResourceType type;
    ResourceHandle owner;
    size_t last = 0;
    uint64_t largest = 0;
    uint64_t total = 0;
  };
  std::vector<Slot> slots;
  for (const Candidate& c : candidates) {
    ResourceNode& node = graph.resources.at(c.handle);
    const uint64_t bytes = resource_bytes(node.desc);
    // Uses first fit: the earliest created slot of the same type whose latest occupant ended
    // strictly before this one starts. For example, take X at 0..1 with 100 bytes and Y at 2..3
    // with 60 bytes. Y joins X's slot with alias_of = X, giving largest 100 and total 160, so 60
    // bytes are counted as saved.
    auto slot = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) {
      return s.type == node.desc.resource_type && s.last < c.life.first;
    });
    if (slot == slots.end()) {
      slots.push_back({node.desc.resource_type, c.handle, c.life.last, bytes, bytes});
      continue;
    }
    node.alias_of = slot->owner;
    slot->last = c.life.last;
    slot->largest = std::max(slot->largest, bytes);
    slot->total = saturating_add(slot->total, bytes);
    ++graph.stats.aliased_count;
  }
  for (const Slot& s : slots)
    graph.stats.memory_saved_bytes = saturating_add(graph.stats.memory_saved_bytes, s.total - s.largest);
}

}  // namespace

Result<CompiledFrameGraph> FrameGraph::compile() {
  link_dependencies(*this);
  // Earlier aliasing and stats are dropped before anything is recomputed, so plan_aliasing sees
  // every resource unaliased.
  for (auto& [id, node] : resources) node.alias_of.reset();
  stats = {};

  stats.pass_count = passes.size();
  stats.resource_count = resources.size();
  stats.transient_count = static_cast<uint64_t>(std::count_if(
      resources.begin(), resources.end(), [](const auto& entry) { return entry.second.transient; }));

  CompiledFrameGraph out;
  PassSet visited, visiting;
  // Starting from every pass in id order also reaches passes that nothing depends on; on a cycle
  // the error is returned and no order is produced.
  for (PassHandle p : sorted_keys(passes)) {
    if (visited.count(p)) continue;
    VoidResult r = framegraph_topo_sort(*this, p, visited, visiting, out.order);
    if (!r) return std::move(r).error();
  }

  plan_aliasing(*this, out.order);

  // plan_barriers gets copies of the records in execution order, and `*this` for its usage_states.
  std::vector<PassNode> records;
  records.reserve(out.order.size());
  for (PassHandle p : out.order) records.push_back(passes.at(p));
  out.barriers = plan_barriers(*this, out.order, records);
  return out;
}

}  // namespace mervane::scheduling
