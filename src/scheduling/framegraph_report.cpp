/*
 * Builds the fixed demo graph, compiles it and reduces the outcome to two flags: whether aliasing
 * placed any resource in another's memory, and whether check_barriers found nothing wrong with the
 * barrier plan. A failed compile is passed on unchanged.
 */
#include "scheduling/framegraph_report.hpp"

#include "scheduling/framegraph_barriers.hpp"

namespace mervane::scheduling {

FrameGraph build_demo_framegraph() {
  // Each target is an aliasable 256 x 256 x 1 colour attachment, which resource_bytes counts as
  // 256 * 256 * 1 * 4 = 262144 bytes.
  auto target = [](const char* name) {
    ResourceDesc d;
    d.name = name;
    d.extent = Extent3d{256, 256, 1};
    d.usage = static_cast<uint32_t>(WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
    d.format = WGPUTextureFormat_RGBA8UnormSrgb;
    d.aliasable = true;
    d.resource_type = ResourceType::ColorAttachment;
    return d;
  };
  FrameGraph g;
  ResourceHandle gbuffer = framegraph_add_node(g, target("gbuffer"));
  ResourceHandle lighting_tmp = framegraph_add_node(g, target("lighting_tmp"));
  ResourceHandle ldr_output = framegraph_add_node(g, target("ldr_output"));
  // The passes form a chain, so gbuffer is used at order positions 0 to 1 and ldr_output only at
  // 2. Their lifetimes do not overlap.
  g.add_pass("g_buffer", {}, {gbuffer});
  g.add_pass("lighting", {gbuffer}, {lighting_tmp});
  g.add_pass("post", {lighting_tmp}, {ldr_output});
  return g;
}

Result<FrameGraphReport> build_framegraph_report() {
  FrameGraph g = build_demo_framegraph();
  Result<CompiledFrameGraph> compiled = g.compile();
  if (!compiled) return std::move(compiled).error();
  FrameGraphReport report;
  report.alias_reuse = g.stats.aliased_count != 0;
  report.barrier_ok = check_barriers(g, compiled.value()).empty();
  return report;
}

}  // namespace mervane::scheduling
