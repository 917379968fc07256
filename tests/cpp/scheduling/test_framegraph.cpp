// Frame graph: dependencies, execution order, aliasing plan.
#include <gtest/gtest.h>

#include <algorithm>

#include "scheduling/framegraph_barriers.hpp"
#include "scheduling/framegraph_impl.hpp"
#include "scheduling/framegraph_report.hpp"

namespace mervane::scheduling {
namespace {

// Builds a 16 x 16 x 1 description, aliasable unless asked otherwise; in the aliasing cases two
// such textures sharing memory save 16 * 16 * 4 = 1024 bytes.
ResourceDesc texture(const char* name, bool aliasable = true,
                     ResourceType type = ResourceType::ColorAttachment) {
  ResourceDesc d;
  d.name = name;
  d.extent = Extent3d{16, 16, 1};
  d.aliasable = aliasable;
  d.resource_type = type;
  return d;
}

// Buffers carry only a byte size and are always aliasable, so only lifetime and type keep them
// apart.
ResourceDesc buffer(const char* name, uint64_t size, ResourceType type = ResourceType::StorageBuffer) {
  ResourceDesc d;
  d.name = name;
  d.size = size;
  d.aliasable = true;
  d.resource_type = type;
  return d;
}

// Turns an execution order into pass names so a failing comparison prints readable values.
std::vector<std::string> pass_names(const FrameGraph& g, const std::vector<PassHandle>& order) {
  std::vector<std::string> out;
  for (PassHandle p : order) out.push_back(g.pass(p)->name);
  return out;
}

// On a failed compile this records a test failure and returns an empty plan, so the test goes on
// instead of aborting on value().
CompiledFrameGraph compile_ok(FrameGraph& g) {
  Result<CompiledFrameGraph> r = g.compile();
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
  return r.ok() ? r.value() : CompiledFrameGraph{};
}

TEST(FrameGraph, IdsCountFromZeroPerKind) {
  FrameGraph g;
  EXPECT_EQ(framegraph_add_node(g, texture("a")).id, 0u);
  EXPECT_EQ(framegraph_add_node(g, texture("b")).id, 1u);
  EXPECT_EQ(g.add_pass("p", {}, {}).id, 0u);
  // Resource and pass handles come from separate counters: adding pass p between b and c does not
  // shift c's id.
  EXPECT_EQ(framegraph_add_node(g, texture("c")).id, 2u);
  EXPECT_EQ(g.add_pass("q", {}, {}).id, 1u);
  // A resource added through framegraph_add_node is marked transient.
  EXPECT_TRUE(g.resource({0})->transient);
}

TEST(FrameGraph, DemoGraphCompilesToTheDocumentedPlan) {
  FrameGraph g = build_demo_framegraph();
  CompiledFrameGraph c = compile_ok(g);

  // Handles follow the demo graph's add order. ldr_output can reuse gbuffer's memory because
  // gbuffer's last use, lighting, comes before post, where ldr_output is first used; lighting_tmp
  // overlaps both and stays unaliased.
  const ResourceHandle gbuffer{0}, lighting_tmp{1}, ldr_output{2};
  const PassHandle g_buffer{0}, lighting{1}, post{2};
  EXPECT_EQ(g.resource(gbuffer)->first_use, g_buffer);
  EXPECT_EQ(g.resource(gbuffer)->last_use, lighting);
  EXPECT_EQ(g.resource(lighting_tmp)->first_use, lighting);
  EXPECT_EQ(g.resource(lighting_tmp)->last_use, post);
  EXPECT_EQ(g.resource(ldr_output)->first_use, post);
  EXPECT_EQ(g.resource(ldr_output)->last_use, post);

  EXPECT_EQ(g.pass(lighting)->dependencies, std::vector<PassHandle>{g_buffer});
  EXPECT_EQ(g.pass(post)->dependencies, std::vector<PassHandle>{lighting});
  EXPECT_EQ(g.pass(g_buffer)->dependents, std::vector<PassHandle>{lighting});
  EXPECT_EQ(pass_names(g, c.order), (std::vector<std::string>{"g_buffer", "lighting", "post"}));

  EXPECT_FALSE(g.resource(gbuffer)->alias_of);
  EXPECT_FALSE(g.resource(lighting_tmp)->alias_of);
  EXPECT_EQ(g.resource(ldr_output)->alias_of, gbuffer);
  EXPECT_EQ(g.stats.pass_count, 3u);
  EXPECT_EQ(g.stats.resource_count, 3u);
  EXPECT_EQ(g.stats.transient_count, 3u);
  EXPECT_EQ(g.stats.aliased_count, 1u);
  EXPECT_EQ(g.stats.memory_saved_bytes, 262144u);

  // Each of the two barriers sits at the pass that reads a resource written by the pass before it;
  // ldr_output, used only by post, gets none.
  ASSERT_EQ(c.barriers.size(), 2u);
  EXPECT_EQ(c.barriers[0].resource, gbuffer);
  EXPECT_EQ(c.barriers[0].pass, lighting);
  EXPECT_EQ(c.barriers[0].kind, BarrierKind::TextureTransition);
  EXPECT_EQ(c.barriers[0].from, 16u);
  EXPECT_EQ(c.barriers[0].to, 4u);
  EXPECT_EQ(c.barriers[1].resource, lighting_tmp);
  EXPECT_EQ(c.barriers[1].pass, post);
  EXPECT_EQ(c.barriers[1].from, 16u);
  EXPECT_EQ(c.barriers[1].to, 4u);
  EXPECT_TRUE(check_barriers(g, c).empty());
}

TEST(FrameGraph, ReportOfTheDemoGraphReusesMemoryAndPassesTheBarrierCheck) {
  // Built twice to show that each report starts from a new graph rather than carrying state over.
  for (int call = 0; call < 2; ++call) {
    Result<FrameGraphReport> r = build_framegraph_report();
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().alias_reuse);
    EXPECT_TRUE(r.value().barrier_ok);
  }
}

TEST(FrameGraph, ChainAddedBackwardsRunsProducerFirst) {
  // Passes are added consumer first, so ids run against the data flow.
  FrameGraph g;
  std::vector<ResourceHandle> r;
  // These textures are not aliasable, so the test checks ordering alone.
  for (int i = 0; i < 5; ++i) r.push_back(framegraph_add_node(g, texture("r", false)));
  PassHandle p3 = g.add_pass("p3", {r[3]}, {r[4]});
  PassHandle p2 = g.add_pass("p2", {r[2]}, {r[3]});
  PassHandle p1 = g.add_pass("p1", {r[1]}, {r[2]});
  PassHandle p0 = g.add_pass("p0", {r[0]}, {r[1]});
  // Compile must follow the resource chain r0 to r4, the reverse of the pass ids.
  CompiledFrameGraph c = compile_ok(g);
  EXPECT_EQ(c.order, (std::vector<PassHandle>{p0, p1, p2, p3}));
  EXPECT_TRUE(check_barriers(g, c).empty());
}

TEST(FrameGraph, DiamondOrdersTheJoinAfterBothBranches) {
  FrameGraph g;
  ResourceHandle base = framegraph_add_node(g, texture("base"));
  ResourceHandle left = framegraph_add_node(g, texture("left"));
  ResourceHandle right = framegraph_add_node(g, texture("right"));
  ResourceHandle out = framegraph_add_node(g, texture("out"));
  // Passes are again added against the data flow, join first and top last.
  PassHandle join = g.add_pass("join", {left, right}, {out});
  PassHandle l = g.add_pass("left", {base}, {left});
  PassHandle rp = g.add_pass("right", {base}, {right});
  PassHandle top = g.add_pass("top", {}, {base});
  CompiledFrameGraph c = compile_ok(g);

  ASSERT_EQ(c.order.size(), 4u);
  EXPECT_EQ(c.order.front(), top);
  EXPECT_EQ(c.order.back(), join);
  // Here the dependency and dependent lists come out in pass id order, l before rp.
  EXPECT_EQ(g.pass(join)->dependencies, (std::vector<PassHandle>{l, rp}));
  EXPECT_EQ(g.pass(top)->dependents, (std::vector<PassHandle>{l, rp}));
  EXPECT_TRUE(g.pass(top)->dependencies.empty());
  // "base" is live until both branches ran, so nothing reuses it before the join.
  EXPECT_TRUE(check_barriers(g, c).empty());
}

TEST(FrameGraph, OnlyReadAfterWriteLinksPasses) {
  FrameGraph g;
  ResourceHandle r = framegraph_add_node(g, texture("r"));
  // Only reads create edges: a write after a write or after a read links nothing, and a reader
  // depends on every writer of the resource, even d, which was added after it.
  PassHandle a = g.add_pass("a", {}, {r});
  PassHandle b = g.add_pass("b", {}, {r});  // write after write
  PassHandle c = g.add_pass("c", {r}, {});  // reads what a and b write
  PassHandle d = g.add_pass("d", {}, {r});  // write after read
  ASSERT_TRUE(g.compile().ok());
  EXPECT_TRUE(g.pass(a)->dependencies.empty());
  EXPECT_TRUE(g.pass(b)->dependencies.empty());
  EXPECT_EQ(g.pass(c)->dependencies, (std::vector<PassHandle>{a, b, d}));
  EXPECT_EQ(g.pass(d)->dependents, std::vector<PassHandle>{c});
}

TEST(FrameGraph, CyclesFailToCompile) {
  struct Case {
    const char* what;
    int length;
  };
  for (const Case& k : {Case{"two passes", 2}, Case{"three passes", 3}}) {
    FrameGraph g;
    std::vector<ResourceHandle> r;
    for (int i = 0; i < k.length; ++i) r.push_back(framegraph_add_node(g, texture("r")));
    // Pass i reads r[i + 1] and writes r[i], so with length 2 pass 0 needs pass 1 and pass 1 needs
    // pass 0; the unrelated free pass does not let the compile succeed.
    for (int i = 0; i < k.length; ++i) g.add_pass("p", {r[(i + 1) % k.length]}, {r[i]});
    g.add_pass("free", {}, {});
    Result<CompiledFrameGraph> c = g.compile();
    ASSERT_FALSE(c.ok()) << k.what;
    // The error is of Render kind, and python_text adds the kind tag and a prefix to the bare
    // message.
    EXPECT_EQ(c.error().kind(), RenderError::Kind::Render);
    EXPECT_EQ(c.error().message(), "Circular dependency in framegraph");
    EXPECT_EQ(c.error().python_text(), "[Render] Render error: Circular dependency in framegraph");
  }
}

TEST(FrameGraph, UnknownHandleLinksPassesButHasNoLifetimeOrBarrier) {
  FrameGraph g;
  ResourceHandle real = framegraph_add_node(g, texture("real"));
  // Handle 99 was never added; it still links w to r, but it has no lifetime, so no barrier is
  // planned for it.
  ResourceHandle ghost{99};
  PassHandle w = g.add_pass("w", {}, {ghost, real});
  PassHandle r = g.add_pass("r", {ghost}, {});
  CompiledFrameGraph c = compile_ok(g);
  EXPECT_EQ(g.pass(r)->dependencies, std::vector<PassHandle>{w});
  EXPECT_EQ(g.resource(real)->first_use, w);
  // real is written by w and read by no pass, so its lifetime is the single pass w and it needs no
  // barrier.
  EXPECT_EQ(g.resource(real)->last_use, w);
  EXPECT_TRUE(c.barriers.empty());
  EXPECT_TRUE(check_barriers(g, c).empty());
}

TEST(FrameGraph, RecompilingGivesTheSamePlan) {
  FrameGraph g = build_demo_framegraph();
  CompiledFrameGraph first = compile_ok(g);
  FrameGraphStats stats = g.stats;
  // A second compile must not add to stats or repeat dependency entries: lighting keeps exactly
  // one dependency.
  CompiledFrameGraph second = compile_ok(g);
  EXPECT_EQ(first.order, second.order);
  EXPECT_EQ(first.barriers.size(), second.barriers.size());
  EXPECT_EQ(g.stats.aliased_count, stats.aliased_count);
  EXPECT_EQ(g.stats.memory_saved_bytes, stats.memory_saved_bytes);
  EXPECT_EQ(g.pass({1})->dependencies.size(), 1u);
}

// ---- aliasing --------------------------------------------------------------

// Two resources, each used by its own list of passes (indices into three
// passes added in order and run in that order).
TEST(FrameGraphAliasing, PairsThatMayAndMayNotShareMemory) {
  // a_passes and b_passes list the passes, by index 0 to 2, that write each resource.
  struct Case {
    const char* what;
    ResourceDesc a, b;
    std::vector<int> a_passes, b_passes;
    bool aliased;
    uint64_t saved;
  };
  ResourceDesc no_extent = texture("b");
  // With no extent the texture has no known size, so it may still alias but saves 0 bytes.
  no_extent.extent.reset();
  // Sharing needs disjoint lifetimes, both sides aliasable, a second resource that is used, and
  // equal types. The saved bytes equal the smaller of two buffers (1000 for 1000 against 4000
  // either way round) or 1024 for two 16 x 16 textures.
  const Case cases[] = {
      {"disjoint textures", texture("a"), texture("b"), {0}, {2}, true, 16 * 16 * 4},
      {"lifetimes meeting at one pass", texture("a"), texture("b"), {0, 1}, {1, 2}, false, 0},
      {"first not aliasable", texture("a", false), texture("b"), {0}, {2}, false, 0},
      {"second not aliasable", texture("a"), texture("b", false), {0}, {2}, false, 0},
      {"second never used", texture("a"), texture("b"), {0}, {}, false, 0},
      {"different types", texture("a"), texture("b", true, ResourceType::SampledTexture), {0}, {2}, false, 0},
      {"equal buffers", buffer("a", 1000), buffer("b", 1000), {0}, {1}, true, 1000},
      {"buffer into a larger one", buffer("a", 4000), buffer("b", 1000), {0}, {1}, true, 1000},
      {"buffer into a smaller one", buffer("a", 1000), buffer("b", 4000), {0}, {1}, true, 1000},
      {"texture without extent", texture("a"), no_extent, {0}, {2}, true, 0},
      {"depth targets", texture("a", true, ResourceType::DepthStencilAttachment),
       texture("b", true, ResourceType::DepthStencilAttachment), {0}, {1}, true, 16 * 16 * 4},
  };
  for (const Case& k : cases) {
    FrameGraph g;
    ResourceHandle a = framegraph_add_node(g, k.a);
    ResourceHandle b = framegraph_add_node(g, k.b);
    // Passes only write, so none depends on another and they run in add order 0, 1, 2, which makes
    // each index a position in the order.
    for (int p = 0; p < 3; ++p) {
      std::vector<ResourceHandle> writes;
      if (std::count(k.a_passes.begin(), k.a_passes.end(), p)) writes.push_back(a);
      if (std::count(k.b_passes.begin(), k.b_passes.end(), p)) writes.push_back(b);
      g.add_pass(std::to_string(p), {}, writes);
    }
    CompiledFrameGraph c = compile_ok(g);
    // b may point at a, but a itself never gets alias_of in these cases.
    EXPECT_FALSE(g.resource(a)->alias_of) << k.what;
    EXPECT_EQ(g.resource(b)->alias_of.has_value(), k.aliased) << k.what;
    if (k.aliased) {
      EXPECT_EQ(*g.resource(b)->alias_of, a) << k.what;
    }
    EXPECT_EQ(g.stats.aliased_count, k.aliased ? 1u : 0u) << k.what;
    EXPECT_EQ(g.stats.memory_saved_bytes, k.saved) << k.what;
    EXPECT_TRUE(check_barriers(g, c).empty()) << k.what;
  }
}

TEST(FrameGraphAliasing, EachResourceJoinsOneBlockAndIsCountedOnce) {
  // Four buffers used one after the other fit in one block: three reuse it.
  FrameGraph g;
  std::vector<ResourceHandle> r;
  // Pass i writes only r[i], so each buffer lives at one pass and r1, r2 and r3 each join r0's
  // block, saving 3 * 256 = 768 bytes.
  for (int i = 0; i < 4; ++i) r.push_back(framegraph_add_node(g, buffer("b", 256)));
  for (int i = 0; i < 4; ++i) g.add_pass("p", {}, {r[i]});
  CompiledFrameGraph c = compile_ok(g);
  EXPECT_EQ(g.stats.aliased_count, 3u);
  EXPECT_EQ(g.stats.memory_saved_bytes, 3u * 256u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(g.resource(r[i])->alias_of, r[0]);
  EXPECT_TRUE(check_barriers(g, c).empty());
}

TEST(FrameGraphAliasing, ResourcesLiveTogetherNeverShareABlock) {
  // a lives at pass 0, b at passes 1-2, c at passes 2-3. b and c may each
  // follow a, but not both: they overlap at pass 2.
  FrameGraph g;
  ResourceHandle a = framegraph_add_node(g, buffer("a", 64));
  ResourceHandle b = framegraph_add_node(g, buffer("b", 64));
  ResourceHandle c = framegraph_add_node(g, buffer("c", 64));
  g.add_pass("p0", {}, {a});
  g.add_pass("p1", {}, {b});
  g.add_pass("p2", {b}, {c});
  g.add_pass("p3", {c}, {});
  CompiledFrameGraph plan = compile_ok(g);
  // b takes a's block; c would overlap b at p2 in that same block, so it keeps its own memory.
  EXPECT_EQ(g.resource(b)->alias_of, a);
  EXPECT_FALSE(g.resource(c)->alias_of);
  EXPECT_EQ(g.stats.aliased_count, 1u);
  EXPECT_EQ(g.stats.memory_saved_bytes, 64u);
  EXPECT_TRUE(check_barriers(g, plan).empty());
}

TEST(FrameGraphAliasing, LifetimesFollowTheExecutionOrderNotTheOrderPassesWereAdded) {
  // By pass ids "a" (passes 0-1) ends before "b" (passes 2-3) begins, but the
  // order runs p2, p1, p0, p3: "b" is live from first to last, around "a".
  FrameGraph g;
  ResourceHandle a = framegraph_add_node(g, texture("a"));
  ResourceHandle b = framegraph_add_node(g, texture("b"));
  ResourceHandle link1 = framegraph_add_node(g, texture("link1", false));
  ResourceHandle link2 = framegraph_add_node(g, texture("link2", false));
  // The non-aliasable links force the order: p2 writes link1 read by p1, p1 writes a read by p0,
  // and p0 writes link2 read by p3.
  PassHandle p0 = g.add_pass("p0", {a}, {link2});
  PassHandle p1 = g.add_pass("p1", {link1}, {a});
  PassHandle p2 = g.add_pass("p2", {}, {b, link1});
  PassHandle p3 = g.add_pass("p3", {b, link2}, {});
  CompiledFrameGraph c = compile_ok(g);
  ASSERT_EQ(c.order, (std::vector<PassHandle>{p2, p1, p0, p3}));
  // In execution order a lives at positions 1 to 2 and b at 0 to 3, so they overlap and neither
  // aliases.
  EXPECT_FALSE(g.resource(a)->alias_of);
  EXPECT_FALSE(g.resource(b)->alias_of);
  EXPECT_EQ(g.stats.aliased_count, 0u);
  EXPECT_TRUE(check_barriers(g, c).empty());
}

}  // namespace
}  // namespace mervane::scheduling
