/*
 * Builds and checks a frame graph's barrier plan. plan_barriers walks the passes in execution
 * order, keeping the usage each resource was last left in, and emits a barrier whenever a pass
 * needs a different usage. check_barriers takes a compiled plan without relying on it. It checks
 * the order, replays the barriers pass by pass from an empty state, and tests memory-sharing
 * chains against lifetimes over the order, collecting each problem as a sentence. Both functions
 * take wanted usages from wanted_usage, so they agree on what each access needs.
 */
#include "scheduling/framegraph_barriers.hpp"

#include <algorithm>
#include <map>

namespace mervane::scheduling {

namespace {

// WebGPU usage flags as plain bits, the form UsageState stores and the problem texts print.
constexpr uint32_t kTextureBinding = static_cast<uint32_t>(WGPUTextureUsage_TextureBinding);
constexpr uint32_t kRenderAttachment = static_cast<uint32_t>(WGPUTextureUsage_RenderAttachment);
constexpr uint32_t kStorage = static_cast<uint32_t>(WGPUBufferUsage_Storage);
constexpr uint32_t kUniform = static_cast<uint32_t>(WGPUBufferUsage_Uniform);

// Membership is over the whole pass, so a resource that is both read and written wants the written
// usage for its read entry too.
bool written_by(const PassNode& pass, ResourceHandle r) {
  return std::find(pass.writes.begin(), pass.writes.end(), r) != pass.writes.end();
}

bool read_by(const PassNode& pass, ResourceHandle r) {
  return std::find(pass.reads.begin(), pass.reads.end(), r) != pass.reads.end();
}

// Reads followed by writes; a resource in both lists is in it twice.
std::vector<ResourceHandle> access_list(const PassNode& pass) {
  std::vector<ResourceHandle> out = pass.reads;
  out.insert(out.end(), pass.writes.begin(), pass.writes.end());
  return out;
}

// Gives a quoted name for problem texts, or the numeric id when the handle is unknown.
std::string resource_name(const FrameGraph& graph, ResourceHandle r) {
  const ResourceNode* node = graph.resource(r);
  return node ? "'" + node->desc.name + "'" : "resource " + std::to_string(r.id);
}

std::string pass_name(const FrameGraph& graph, PassHandle p) {
  const PassNode* node = graph.pass(p);
  return node ? "'" + node->name + "'" : "pass " + std::to_string(p.id);
}

const char* family_name(UsageFamily f) { return f == UsageFamily::Texture ? "texture" : "buffer"; }

}  // namespace

// Only attachments depend on `written`: a colour or depth attachment written by a pass needs
// RenderAttachment, and one only read needs TextureBinding. Buffers and sampled textures always
// want one usage. The final return covers a value outside the enum with a default UsageState.
UsageState wanted_usage(ResourceType type, bool written) {
  switch (type) {
    case ResourceType::ColorAttachment:
    case ResourceType::DepthStencilAttachment:
      return {UsageFamily::Texture, written ? kRenderAttachment : kTextureBinding};
    case ResourceType::StorageBuffer: return {UsageFamily::Buffer, kStorage};
    case ResourceType::UniformBuffer: return {UsageFamily::Buffer, kUniform};
    case ResourceType::SampledTexture: return {UsageFamily::Texture, kTextureBinding};
  }
  return {};
}

std::vector<ResourceBarrier> plan_barriers(FrameGraph& graph, const std::vector<PassHandle>& order,
                                           const std::vector<PassNode>& passes) {
  // Cleared so each plan starts with no resource in any usage; a resource's first access therefore
  // emits no barrier.
  graph.usage_states.clear();
  std::vector<ResourceBarrier> barriers;
  // Stops at the shorter of the two lists, so each record is paired with the id at the same
  // position.
  for (size_t i = 0; i < passes.size() && i < order.size(); ++i) {
    const PassNode& pass = passes[i];
    const std::vector<ResourceHandle> accesses = access_list(pass);
    // Wanted usages are stored only after all of the pass's accesses are compared, so every access
    // compares against the state left by earlier passes, not by this one.
    std::vector<std::pair<ResourceHandle, UsageState>> wanted;
    for (ResourceHandle r : accesses) {
      const ResourceNode* node = graph.resource(r);
      if (!node) continue;
      UsageState want = wanted_usage(node->desc.resource_type, written_by(pass, r));
      wanted.emplace_back(r, want);
      auto current = graph.usage_states.find(r);
      // No barrier is needed when the resource is unseen or already in the wanted usage. For
      // example, a colour attachment written by one pass is left at RenderAttachment. A later pass
      // reading it gets a TextureTransition from the RenderAttachment bits to the TextureBinding
      // bits.
      if (current == graph.usage_states.end() || current->second == want) continue;
      ResourceBarrier b;
      b.resource = r;
      b.pass = order[i];
      // A change of family gets a FullBarrier, which carries no from or to bits.
      if (current->second.family != want.family) {
        b.kind = BarrierKind::FullBarrier;
      } else {
        b.kind = want.family == UsageFamily::Texture ? BarrierKind::TextureTransition
                                                     : BarrierKind::BufferTransition;
        b.from = current->second.bits;
        b.to = want.bits;
      }
      barriers.push_back(b);
    }
    for (const auto& [r, want] : wanted) graph.usage_states[r] = want;
  }
  return barriers;
}

std::vector<std::string> check_barriers(const FrameGraph& graph, const CompiledFrameGraph& compiled) {
  std::vector<std::string> problems;
  const auto& order = compiled.order;
  // positions keeps the first index of a repeated id, so a map smaller than the order means some
  // pass appears twice.
  const auto positions = order_positions(order);

  // The order: every pass once, each after what it depends on.
  if (positions.size() != order.size()) problems.push_back("the execution order lists a pass twice");
  for (const auto& [id, pass] : graph.passes) {
    auto at = positions.find(id);
    if (at == positions.end()) {
      problems.push_back("pass " + pass_name(graph, id) + " is missing from the execution order");
      continue;
    }
    for (PassHandle dep : pass.dependencies) {
      auto dep_at = positions.find(dep);
      // A dependency must sit strictly earlier. One missing from the order, or at the same or a
      // later index, is reported under the dependent pass.
      if (dep_at == positions.end() || dep_at->second >= at->second)
        problems.push_back("pass " + pass_name(graph, id) + " runs before its dependency " +
                           pass_name(graph, dep));
    }
  }
  // Ids in the order with no pass record are reported here and skipped in the replay below.
  for (PassHandle p : order)
    if (!graph.pass(p)) problems.push_back("the execution order names unknown pass " + std::to_string(p.id));

  // Barriers grouped by the pass they precede, in plan order.
  std::map<uint64_t, std::vector<const ResourceBarrier*>> by_pass;
  // A barrier attached to a pass outside the order is reported and dropped, so the replay never
  // sees it.
  for (const ResourceBarrier& b : compiled.barriers) {
    if (!positions.count(b.pass))
      problems.push_back("a barrier of " + resource_name(graph, b.resource) +
                         " precedes a pass outside the execution order");
    else
      by_pass[b.pass.id].push_back(&b);
  }

  // Replay the plan over the order.
  std::unordered_map<ResourceHandle, UsageState, HandleHash> state;
  // state starts empty, as in plan_barriers; each pass's barriers update it first, then its
  // accesses.
  for (PassHandle p : order) {
    const PassNode* pass = graph.pass(p);
    if (!pass) continue;
    const std::string where = " in pass " + pass_name(graph, p);

    std::vector<std::pair<ResourceHandle, UsageState>> wanted;
    for (ResourceHandle r : access_list(*pass)) {
      const ResourceNode* node = graph.resource(r);
      if (!node) continue;
      bool written = written_by(*pass, r);
      UsageState want = wanted_usage(node->desc.resource_type, written);
      wanted.emplace_back(r, want);
      // Only attachments have a different read usage, so this report can fire only for textures.
      // The text is added once even when the resource appears in both lists.
      if (written && read_by(*pass, r)) {
        UsageState as_read = wanted_usage(node->desc.resource_type, false);
        std::string text = "texture " + resource_name(graph, r) + " is read (usage " +
                           std::to_string(as_read.bits) + ") and written (usage " +
                           std::to_string(want.bits) + ")" + where;
        if (as_read != want && std::find(problems.begin(), problems.end(), text) == problems.end())
          problems.push_back(std::move(text));
      }
    }
    // Returns the first match only; a resource that is read and written yields two equal entries,
    // so the first is enough.
    auto wanted_for = [&](ResourceHandle r) -> const UsageState* {
      for (const auto& [h, w] : wanted)
        if (h == r) return &w;
      return nullptr;
    };

    for (const ResourceBarrier* b : by_pass[p.id]) {
      const std::string what = resource_name(graph, b->resource);
      const UsageState* want = wanted_for(b->resource);
      if (!want) {
        problems.push_back("barrier of " + what + where + ", which does not use it");
        continue;
      }
      auto current = state.find(b->resource);
      // A barrier before the resource's first access is reported and then seeds the state with the
      // wanted usage, so later barriers and accesses still have a state to compare against.
      if (current == state.end()) {
        problems.push_back("barrier of " + what + where + " before its first use");
        state[b->resource] = *want;
        continue;
      }
      if (b->kind == BarrierKind::FullBarrier) {
        // A full barrier is expected only across families; in either case the state jumps to what
        // the pass wants.
        if (current->second.family == want->family)
          problems.push_back("full barrier of " + what + where + " within one " +
                             family_name(want->family) + " family");
        current->second = *want;
        continue;
      }
      UsageFamily family =
          b->kind == BarrierKind::TextureTransition ? UsageFamily::Texture : UsageFamily::Buffer;
      // A transition is checked for the family its kind implies and for its from bits against the
      // replayed state. The state then takes the barrier's to bits even when a check failed, so
      // checking continues from the usage the barrier claims to produce.
      if (family != current->second.family)
        problems.push_back(std::string(family_name(family)) + " transition of " + what + where +
                           " on a " + family_name(current->second.family));
      else if (b->from != current->second.bits)
        problems.push_back("transition of " + what + where + " from usage " + std::to_string(b->from) +
                           " while it is in usage " + std::to_string(current->second.bits));
      current->second = {family, b->to};
    }

    // After the pass's barriers, every access must find its wanted usage, and any gap is a missing
    // barrier. Resources still absent from state are first uses and need none.
    for (const auto& [r, want] : wanted) {
      auto current = state.find(r);
      if (current != state.end() && current->second != want)
        problems.push_back(resource_name(graph, r) + " is in usage " + std::to_string(current->second.bits) +
                           " but needed in usage " + std::to_string(want.bits) + where +
                           " without a barrier");
    }
    for (const auto& [r, want] : wanted) state[r] = want;
  }

  // Memory sharing: same type, never live at the same pass. Members of one
  // memory block are gathered under the root of their alias_of chain.
  const auto lifetimes = lifetimes_in_order(graph, order);
  auto root_of = [&](ResourceHandle r) {
    // The walk is capped at one more step than there are resources, so a cycle of alias_of links
    // ends instead of looping; the handle reached then serves as the root.
    for (size_t steps = 0; steps <= graph.resources.size(); ++steps) {
      const ResourceNode* node = graph.resource(r);
      if (!node || !node->alias_of) break;
      r = *node->alias_of;
    }
    return r;
  };
  std::map<uint64_t, std::vector<ResourceHandle>> groups;
  for (const auto& [id, node] : graph.resources) {
    if (!node.alias_of) continue;
    const ResourceNode* owner = graph.resource(*node.alias_of);
    if (!owner) {
      problems.push_back(resource_name(graph, id) + " reuses the memory of unknown resource " +
                         std::to_string(node.alias_of->id));
      continue;
    }
    if (owner->desc.resource_type != node.desc.resource_type)
      problems.push_back(resource_name(graph, id) + " reuses the memory of " +
                         resource_name(graph, *node.alias_of) + " of another type");
    // Each aliased resource adds itself and its root to the root's group; the repeated roots are
    // removed by the sort and unique below.
    ResourceHandle root = root_of(id);
    auto& group = groups[root.id];
    group.push_back(root);
    group.push_back(id);
  }
  for (auto& [owner, members] : groups) {
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    for (size_t i = 0; i < members.size(); ++i) {
      for (size_t j = i + 1; j < members.size(); ++j) {
        auto a = lifetimes.find(members[i]), b = lifetimes.find(members[j]);
        if (a == lifetimes.end() || b == lifetimes.end()) continue;
        // Lifetimes are inclusive positions in the order. For example, members live at 1..3 and at
        // 3..5 overlap, and the report names the pass at position 3, the later first use. Members
        // never used in the order have no lifetime and are skipped.
        if (a->second.last < b->second.first || b->second.last < a->second.first) continue;
        size_t at = std::max(a->second.first, b->second.first);
        problems.push_back(resource_name(graph, members[i]) + " and " + resource_name(graph, members[j]) +
                           " share memory but are both live at pass " + pass_name(graph, order[at]));
      }
    }
  }
  return problems;
}

}  // namespace mervane::scheduling
