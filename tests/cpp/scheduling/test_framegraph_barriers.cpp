// Frame graph: barrier plan and the check that can refuse it.
#include <gtest/gtest.h>

#include "scheduling/framegraph_barriers.hpp"
#include "scheduling/framegraph_report.hpp"

namespace mervane::scheduling {
namespace {

// Every resource built here gets size 64. Only the name, the type and the aliasable flag vary
// between calls.
ResourceDesc resource(const char* name, ResourceType type, bool aliasable = false) {
  ResourceDesc d;
  d.name = name;
  d.size = 64;
  d.aliasable = aliasable;
  d.resource_type = type;
  return d;
}

// Returns true if any problem contains `text` as a substring. An empty problem list gives false,
// so a check that reports nothing fails these expectations.
bool mentions(const std::vector<std::string>& problems, const std::string& text) {
  for (const std::string& p : problems)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

// Puts each problem on its own line so that a failed expectation prints every problem the check
// found.
std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) out += p + "\n";
  return out;
}

// Each resource type maps to one usage when written and one when read. Colour and depth
// attachments switch between 16 and 4. Storage and uniform buffers keep one buffer usage either
// way. Sampled textures are 4 even when written.
TEST(FrameGraphBarriers, UsageFollowsTheResourceTypeTable) {
  struct Case {
    ResourceType type;
    UsageState written, read;
  };
  const Case cases[] = {
      {ResourceType::ColorAttachment, {UsageFamily::Texture, 16}, {UsageFamily::Texture, 4}},
      {ResourceType::DepthStencilAttachment, {UsageFamily::Texture, 16}, {UsageFamily::Texture, 4}},
      {ResourceType::StorageBuffer, {UsageFamily::Buffer, 128}, {UsageFamily::Buffer, 128}},
      {ResourceType::UniformBuffer, {UsageFamily::Buffer, 64}, {UsageFamily::Buffer, 64}},
      {ResourceType::SampledTexture, {UsageFamily::Texture, 4}, {UsageFamily::Texture, 4}},
  };
  for (const Case& k : cases) {
    // Streaming the type as an int identifies which row of the table failed.
    EXPECT_EQ(wanted_usage(k.type, true), k.written) << static_cast<int>(k.type);
    EXPECT_EQ(wanted_usage(k.type, false), k.read) << static_cast<int>(k.type);
  }
}

// The first time a pass touches a resource, the plan records the needed usage as the resource's
// state instead of emitting a barrier.
TEST(FrameGraphBarriers, FirstAccessSetsTheUsageWithoutABarrier) {
  FrameGraph g;
  ResourceHandle tex = framegraph_add_node(g, resource("tex", ResourceType::ColorAttachment));
  ResourceHandle buf = framegraph_add_node(g, resource("buf", ResourceType::StorageBuffer));
  g.add_pass("reader", {tex, buf}, {});
  g.add_pass("writer", {}, {buf});  // storage reads and writes share one usage
  Result<CompiledFrameGraph> c = g.compile();
  ASSERT_TRUE(c.ok());
  // There is no barrier for `buf` even though it is read and then written, because a storage
  // buffer's read and write usages are both 128.
  EXPECT_TRUE(c.value().barriers.empty());
  // The graph keeps the last usage each resource reached. `tex` is only read, so it ends in the
  // read usage 4.
  EXPECT_EQ(g.usage_states.at(tex), (UsageState{UsageFamily::Texture, 4}));
  EXPECT_TRUE(check_barriers(g, c.value()).empty());
}

TEST(FrameGraphBarriers, WritersThenReadersTransitionOnce) {
  // Every reader depends on every writer, so both writes run first and one
  // transition to the read usage precedes the first reader.
  FrameGraph g;
  ResourceHandle t = framegraph_add_node(g, resource("depth", ResourceType::DepthStencilAttachment));
  PassHandle r1 = g.add_pass("read1", {t}, {});
  g.add_pass("write1", {}, {t});
  PassHandle r2 = g.add_pass("read2", {t}, {});
  g.add_pass("write2", {}, {t});
  Result<CompiledFrameGraph> c = g.compile();
  ASSERT_TRUE(c.ok());
  const auto& order = c.value().order;
  ASSERT_EQ(order.size(), 4u);
  // Only the first five characters are compared, so either writer may run first.
  EXPECT_EQ(g.pass(order[0])->name.substr(0, 5), "write");
  EXPECT_EQ(g.pass(order[1])->name.substr(0, 5), "write");
  const auto& b = c.value().barriers;
  ASSERT_EQ(b.size(), 1u);
  // Which reader runs first is left open. The single barrier must sit on whichever reader the
  // order puts third.
  EXPECT_TRUE(b[0].pass == r1 || b[0].pass == r2);
  EXPECT_EQ(b[0].pass, order[2]);
  EXPECT_EQ(b[0].kind, BarrierKind::TextureTransition);
  // The transition goes from the write usage 16 to the read usage 4.
  EXPECT_EQ(b[0].from, 16u);
  EXPECT_EQ(b[0].to, 4u);
  EXPECT_TRUE(check_barriers(g, c.value()).empty());
}

// Compiling succeeds and the conflict is reported only by `check_barriers`, because one pass needs
// the attachment in two usages at once.
TEST(FrameGraphBarriers, ReadingAndWritingOneAttachmentInAPassFailsTheCheck) {
  FrameGraph g;
  ResourceHandle t = framegraph_add_node(g, resource("accum", ResourceType::ColorAttachment));
  g.add_pass("seed", {}, {t});
  g.add_pass("feedback", {t}, {t});
  Result<CompiledFrameGraph> c = g.compile();
  ASSERT_TRUE(c.ok());
  std::vector<std::string> problems = check_barriers(g, c.value());
  EXPECT_TRUE(mentions(problems, "texture 'accum' is read (usage 4) and written (usage 16) in pass 'feedback'"))
      << joined(problems);
}

TEST(FrameGraphBarriers, PassReadingAndWritingWantsTheWriteUsageForBothEntries) {
  // Planned directly over an order of our choosing: "blur" leaves the
  // texture in the read usage, so "feedback" gets the same transition twice.
  FrameGraph g;
  ResourceHandle t = framegraph_add_node(g, resource("accum", ResourceType::ColorAttachment));
  PassHandle blur = g.add_pass("blur", {t}, {});
  PassHandle feedback = g.add_pass("feedback", {t}, {t});
  // The plan is built over the two passes in exactly this order, without going through compile.
  std::vector<ResourceBarrier> b =
      plan_barriers(g, {blur, feedback}, {*g.pass(blur), *g.pass(feedback)});
  // "blur" is the first access, so it sets the state to 4 without a barrier. Both the read entry
  // and the write entry of "feedback" want 16 and are planned against that same state 4, which
  // yields two identical 4 to 16 transitions.
  ASSERT_EQ(b.size(), 2u);
  for (const ResourceBarrier& x : b) {
    EXPECT_EQ(x.pass, feedback);
    EXPECT_EQ(x.kind, BarrierKind::TextureTransition);
    EXPECT_EQ(x.from, 4u);
    EXPECT_EQ(x.to, 16u);
  }
  // After the pass, the recorded state is the write usage.
  EXPECT_EQ(g.usage_states.at(t), (UsageState{UsageFamily::Texture, 16}));
}

// A storage buffer both read and written in one pass needs a single usage (128), so there is
// neither a barrier nor a conflict.
TEST(FrameGraphBarriers, ReadWriteStorageBufferInOnePassPassesTheCheck) {
  FrameGraph g;
  ResourceHandle b = framegraph_add_node(g, resource("particles", ResourceType::StorageBuffer));
  g.add_pass("init", {}, {b});
  g.add_pass("simulate", {b}, {b});
  Result<CompiledFrameGraph> c = g.compile();
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c.value().barriers.empty());
  EXPECT_TRUE(check_barriers(g, c.value()).empty());
}

// Plans edited after compiling the demo graph ("g_buffer" -> "lighting" ->
// "post"); each edit must be refused.
TEST(FrameGraphBarriers, CheckRefusesBrokenPlans) {
  // `what` names the case in the failure output. `edit` changes either the graph or the compiled
  // plan. `expected` is a substring one reported problem must contain.
  struct Case {
    const char* what;
    void (*edit)(FrameGraph&, CompiledFrameGraph&);
    const char* expected;
  };
  // The expected messages pin the demo graph's layout. `barriers[0]` moves 'gbuffer' from usage 16
  // to 4 before 'lighting'. `order[0]` and `order[1]` are 'g_buffer' and 'lighting'. Pass 2 is
  // 'post'. Resources 0, 1 and 2 are 'gbuffer', 'lighting_tmp' and 'ldr_output'.
  const Case cases[] = {
      {"missing barrier", [](FrameGraph&, CompiledFrameGraph& c) { c.barriers.erase(c.barriers.begin()); },
       "'gbuffer' is in usage 16 but needed in usage 4 in pass 'lighting' without a barrier"},
      {"transition from the wrong usage", [](FrameGraph&, CompiledFrameGraph& c) { c.barriers[0].from = 4; },
       "transition of 'gbuffer' in pass 'lighting' from usage 4 while it is in usage 16"},
      {"buffer transition on a texture",
       [](FrameGraph&, CompiledFrameGraph& c) { c.barriers[0].kind = BarrierKind::BufferTransition; },
       "buffer transition of 'gbuffer' in pass 'lighting' on a texture"},
      {"barrier before a pass that does not use the resource",
       [](FrameGraph&, CompiledFrameGraph& c) { c.barriers[0].pass = PassHandle{2}; },
       "barrier of 'gbuffer' in pass 'post', which does not use it"},
      {"order with a pass before its dependency",
       [](FrameGraph&, CompiledFrameGraph& c) { std::swap(c.order[0], c.order[1]); },
       "pass 'lighting' runs before its dependency 'g_buffer'"},
      {"order missing a pass", [](FrameGraph&, CompiledFrameGraph& c) { c.order.pop_back(); },
       "pass 'post' is missing from the execution order"},
      {"memory shared by live resources",
       [](FrameGraph& g, CompiledFrameGraph&) { g.resources.at(ResourceHandle{1}).alias_of = ResourceHandle{0}; },
       "'gbuffer' and 'lighting_tmp' share memory but are both live at pass 'lighting'"},
      {"memory shared across types",
       [](FrameGraph& g, CompiledFrameGraph&) {
         // 'ldr_output' already shares the memory of 'gbuffer', so changing its type alone makes
         // that sharing cross types.
         g.resources.at(ResourceHandle{2}).desc.resource_type = ResourceType::SampledTexture;
       },
       "'ldr_output' reuses the memory of 'gbuffer' of another type"},
  };
  for (const Case& k : cases) {
    // Each case rebuilds and recompiles the graph, so one edit never carries into the next case.
    FrameGraph g = build_demo_framegraph();
    Result<CompiledFrameGraph> c = g.compile();
    ASSERT_TRUE(c.ok());
    // The unedited plan must pass first, so any problem found afterwards comes from the edit.
    ASSERT_TRUE(check_barriers(g, c.value()).empty());
    k.edit(g, c.value());
    std::vector<std::string> problems = check_barriers(g, c.value());
    EXPECT_TRUE(mentions(problems, k.expected)) << k.what << ":\n" << joined(problems);
  }
}

}  // namespace
}  // namespace mervane::scheduling
