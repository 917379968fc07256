/*
 * Runs vector overlay commands through the viewer's command dispatch and checks the exact lines
 * each one prints, both with and without a terrain loaded. A small random DEM is written once and
 * used twice: the viewer loads it, and a double-precision reference reads the same heights to
 * check draped heights and normals. The pick layer is compared node by node with a CPU BVH built
 * from the same undraped triangles. Invalid geometry is shown to be listed and editable, yet given
 * no vertex buffer and no pick layer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "accel/bvh_median.hpp"
#include "dem_files.hpp"
#include "picking/unified.hpp"
#include "viewer/executors/dispatch.hpp"
#include "viewer/terrain/scene.hpp"
#include "viewer/terrain/vector/stack.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using namespace testing_probe;

// Used to build a vertex with a non-finite position.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using testing_probe::Output;
using testing_probe::captured;

// Runs one command and returns what it printed to stdout and stderr.
Output run(Viewer& v, const ViewerCmd& c) {
  return captured([&] { execute_viewer_cmd(v, c); });
}

// A small DEM of uneven heights 10 .. 90, written once.
constexpr uint32_t kW = 5, kH = 4;
const std::vector<float>& dem_heights() {
  // The static initialiser generates the heights once (seed 11), so the written DEM and the
  // reference always share the same values.
  static const std::vector<float> h = [] {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(10.0f, 90.0f);
    std::vector<float> v(kW * kH);
    for (float& x : v) x = d(rng);
    return v;
  }();
  return h;
}

Probe terrain_viewer_probe() {
  const auto path = dem_path("vector_cmd.tif");
  // Writes the 5 x 4 heights as a DEM file for the viewer to load.
  EXPECT_TRUE(write_dem(path, {.width = kW, .height = kH}, dem_bytes(dem_heights())));
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  const Output o = run(*p.viewer, cmd::LoadTerrain{path.string()});
  // stderr from the load is streamed only if the terrain did not load.
  EXPECT_TRUE(p.viewer->terrain_viewer && p.viewer->terrain_viewer->has_terrain()) << o.err;
  return p;
}

// One triangle (or whatever `primitive` makes of three vertices) of one
// feature id.
cmd::AddVectorOverlay overlay(const std::string& name, int32_t z_order, const std::string& primitive = "triangles") {
  // Three vertices at (0, 1, 0), (4, 1, 0) and (0, 1, 3), red, all with feature id 4.
  cmd::AddVectorOverlay c{};
  c.name = name;
  c.vertices = {Floats8{0, 1, 0, 1, 0, 0, 1, 4}, Floats8{4, 1, 0, 1, 0, 0, 1, 4}, Floats8{0, 1, 3, 1, 0, 0, 1, 4}};
  c.indices = {0, 1, 2};
  c.primitive = primitive;
  c.opacity = 1.0f;
  c.line_width = 1.0f;
  c.point_size = 1.0f;
  c.z_order = z_order;
  return c;
}

TEST(VectorOverlayCommands, WithoutATerrainSceneOnlyAddAndListAnswer) {
  struct Case {
    ViewerCmd command;
    const char* out;
    const char* err;
  };
  // Without a terrain, add reports an error and list reports that no terrain is loaded; the other
  // commands print nothing.
  const Case cases[] = {
      {overlay("a", 0), "", "[vector_overlay] No terrain loaded - load terrain first\n"},
      {cmd::ListVectorOverlays{}, "[vector_overlay] No terrain loaded\n", ""},
      {cmd::RemoveVectorOverlay{0}, "", ""},
      {cmd::SetVectorOverlayVisible{0, false}, "", ""},
      {cmd::SetVectorOverlayOpacity{0, 0.5f}, "", ""},
      {cmd::SetVectorOverlaysEnabled{false}, "", ""},
      {cmd::SetGlobalVectorOverlayOpacity{0.5f}, "", ""},
  };
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_text(c.command));
    const Output o = run(v, c.command);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
  // None of these commands creates a terrain scene or touches picking.
  EXPECT_FALSE(v.terrain_viewer);
  EXPECT_TRUE(v.picking.layers.empty());
}

TEST(VectorOverlayCommands, AddOrderEditListAndRemovePrintTheirLines) {
  Probe p = terrain_viewer_probe();
  Viewer& v = *p.viewer;
  struct Case {
    ViewerCmd command;
    const char* out;
    const char* err;
  };
  // Edits log the value as given, to two decimals (0.125 shows as 0.12), even for unknown ids. The
  // list is in z order: z 1 first, then the two z-5 layers in insertion order, giving [1, 0, 2].
  const Case cases[] = {
      // Before the first add there is no stack: the edits still answer.
      {cmd::ListVectorOverlays{}, "[vector_overlay] No vector overlays loaded\n", ""},
      {cmd::SetVectorOverlayVisible{3, false}, "[vector_overlay] id=3 visible=false\n", ""},
      {cmd::SetVectorOverlayOpacity{3, 0.25f}, "[vector_overlay] id=3 opacity=0.25\n", ""},
      {cmd::SetVectorOverlaysEnabled{true}, "[vector_overlay] enabled=true\n", ""},
      {cmd::SetGlobalVectorOverlayOpacity{0.5f}, "[vector_overlay] global opacity=0.50\n", ""},
      {cmd::RemoveVectorOverlay{0}, "", "[vector_overlay] id=0 not found\n"},
      {overlay("five", 5),
       "[vector_overlay] Added 'five' with 3 vertices (id=0)\n[picking] Built BVH for layer 0 (1 nodes)\n", ""},
      {overlay("one", 1, "LINES"), "[vector_overlay] Added 'one' with 3 vertices (id=1)\n", ""},
      {overlay("five again", 5, "polygon"),
       "[vector_overlay] Added 'five again' with 3 vertices (id=2)\n[picking] Built BVH for layer 2 (1 nodes)\n", ""},
      {cmd::ListVectorOverlays{}, "[vector_overlay] Loaded: [1, 0, 2]\n", ""},
      {cmd::SetVectorOverlayVisible{1, false}, "[vector_overlay] id=1 visible=false\n", ""},
      {cmd::SetVectorOverlayOpacity{0, 1.7f}, "[vector_overlay] id=0 opacity=1.70\n", ""},
      {cmd::SetVectorOverlayOpacity{2, 0.125f}, "[vector_overlay] id=2 opacity=0.12\n", ""},
      {cmd::SetVectorOverlayOpacity{9, 0.3f}, "[vector_overlay] id=9 opacity=0.30\n", ""},
      {cmd::SetVectorOverlaysEnabled{false}, "[vector_overlay] enabled=false\n", ""},
      {cmd::SetGlobalVectorOverlayOpacity{-0.5f}, "[vector_overlay] global opacity=-0.50\n", ""},
      {cmd::RemoveVectorOverlay{1}, "[vector_overlay] Removed id=1\n", ""},
      {cmd::RemoveVectorOverlay{1}, "", "[vector_overlay] id=1 not found\n"},
      {cmd::ListVectorOverlays{}, "[vector_overlay] Loaded: [0, 2]\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_text(c.command));
    const Output o = run(v, c.command);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
  const terrain_scene::VectorOverlayStack& s = *v.terrain_viewer->vector_overlays;
  ASSERT_EQ(s.layers.size(), 2u);
  // 1.7 was logged as given but stored clamped to 1.
  EXPECT_EQ(s.layers[0].opacity, 1.0f);
  EXPECT_EQ(s.layers[1].opacity, 0.125f);
  // "polygon" fell back to Triangles.
  EXPECT_EQ(s.layers[1].primitive, terrain_scene::VectorPrimitive::Triangles);
  // The hidden layer was id 1, which was removed, so both remaining layers are visible.
  EXPECT_TRUE(s.layers[0].visible && s.layers[1].visible);
  EXPECT_FALSE(s.enabled);
  // -0.5 was stored clamped to 0.
  EXPECT_EQ(s.global_opacity, 0.0f);
  // Three ids were handed out, though only two layers remain.
  EXPECT_EQ(s.next_id, 3u);
  // Only the triangle layers were pickable, and both still are.
  EXPECT_EQ(v.picking.layers.size(), 2u);
  // Layer 1 was drawn as lines, so it never had a pick layer.
  EXPECT_TRUE(v.picking.layers.count(0) && v.picking.layers.count(2));
}

// Bilinear height of the DEM at (u, v) in [0, 1], edges clamped.
double grid_height(double u, double v) {
  const std::vector<float>& h = dem_heights();
  // u = 0.5 gives column 2.0 and v = 0.5 gives row 1.5 on this 5 x 4 grid.
  const double c = std::clamp(u, 0.0, 1.0) * (kW - 1), r = std::clamp(v, 0.0, 1.0) * (kH - 1);
  const uint32_t c0 = static_cast<uint32_t>(c), r0 = static_cast<uint32_t>(r);
  const uint32_t c1 = std::min(c0 + 1, kW - 1), r1 = std::min(r0 + 1, kH - 1);
  const double fc = c - c0, fr = r - r0;
  auto at = [&](uint32_t row, uint32_t col) { return static_cast<double>(h[row * kW + col]); };
  return (at(r0, c0) * (1 - fc) + at(r0, c1) * fc) * (1 - fr) + (at(r1, c0) * (1 - fc) + at(r1, c1) * fc) * fr;
}

TEST(VectorOverlayCommands, DrapedHeightsFollowTheDemAndPickingKeepsTheInputPositions) {
  Probe p = terrain_viewer_probe();
  Viewer& v = *p.viewer;
  const std::vector<float>& h = dem_heights();
  const double lo = *std::min_element(h.begin(), h.end()), hi = *std::max_element(h.begin(), h.end());
  // tw is the larger DEM side, 5, and the range is floored at 1 as in the viewer.
  const double tw = std::max(kW, kH), zscale = v.terrain_viewer->params.zscale;
  const double lift = tw * zscale * 0.001 / std::max(hi - lo, 1.0);

  // (x, z) over the DEM's kW x kH cells: inside, on a sample, on the far edge and outside (clamped).
  const std::array<float, 2> at[] = {{1.3f, 2.2f}, {2.5f, 1.25f}, {5, 5}, {-3, 9}, {3.7f, 0.4f}, {0.9f, 3.3f}};
  cmd::AddVectorOverlay c = overlay("draped", 0);
  c.vertices.clear();
  for (size_t i = 0; i < std::size(at); ++i)
    c.vertices.push_back(Floats8{at[i][0], 2.0f, at[i][1], 0, 1, 0, 1, static_cast<float>(10 + i)});
  c.indices = {0, 1, 2, 3, 4, 5, 0};  // two triangles, one trailing index
  c.drape = true;
  c.drape_offset = 0.75f;
  std::vector<Vec3f> positions;
  for (const Floats8& x : c.vertices) positions.push_back({x[0], x[1], x[2]});
  // Only the two full index triples form triangles; the trailing index is left out.
  const std::vector<std::array<uint32_t, 3>> triangles = {{0, 1, 2}, {3, 4, 5}};
  // The reference hierarchy is built from the undraped positions, so its node count must match the
  // logged one.
  auto bvh = accel::build_bvh_cpu(positions, triangles);
  ASSERT_TRUE(bvh);
  const Output o = run(v, c);
  EXPECT_EQ(o.out, "[vector_overlay] Added 'draped' with 6 vertices (id=0)\n"
                   "[picking] Built BVH for layer 0 (" + std::to_string(bvh->nodes.size()) + " nodes)\n");
  EXPECT_EQ(o.err, "");

  const auto& vs = v.terrain_viewer->vector_overlays->layers.at(0).vertices;
  ASSERT_EQ(vs.size(), std::size(at));
  for (size_t i = 0; i < vs.size(); ++i) {
    SCOPED_TRACE(i);
    // Positions map to u and w by cells and are clamped; (5, 5) gives u = 1 and w = 1.25, which
    // clamps to 1.
    const double u = std::clamp(at[i][0] / double(kW), 0.0, 1.0), w = std::clamp(at[i][1] / double(kH), 0.0, 1.0);
    EXPECT_NEAR(vs[i].position[1], 2.0 + 0.75 + (grid_height(u, w) - lo) * lift, 1e-4);
    EXPECT_EQ(vs[i].position[0], at[i][0]);
    EXPECT_EQ(vs[i].position[2], at[i][1]);
    // Normal from the raw central differences over two cells (two units), shifted coordinates clamped.
    const double gx = (grid_height(std::clamp(u + 1.0 / kW, 0.0, 1.0), w) -
                       grid_height(std::clamp(u - 1.0 / kW, 0.0, 1.0), w)) / 2;
    const double gz = (grid_height(u, std::clamp(w + 1.0 / kH, 0.0, 1.0)) -
                       grid_height(u, std::clamp(w - 1.0 / kH, 0.0, 1.0))) / 2;
    const double len = std::sqrt(gx * gx + 1 + gz * gz);
    EXPECT_NEAR(vs[i].normal[0], -gx / len, 1e-4);
    EXPECT_NEAR(vs[i].normal[1], 1 / len, 1e-4);
    EXPECT_NEAR(vs[i].normal[2], -gz / len, 1e-4);
    EXPECT_EQ(vs[i].feature_id, 10 + i);
  }

  // The pick layer: the hierarchy over the two full triples, its nodes as
  // 48-byte records, the undraped triangles in the hierarchy's order.
  ASSERT_TRUE(v.picking.layers.count(0));
  const PickLayer& layer = v.picking.layers.at(0);
  EXPECT_EQ(layer.name, "draped");
  EXPECT_EQ(layer.layer_id, 0u);
  ASSERT_EQ(layer.nodes.size(), bvh->nodes.size());
  for (size_t i = 0; i < layer.nodes.size(); ++i) {
    const PickNode& n = layer.nodes[i];
    const accel::CpuBvhNode& want = bvh->nodes[i];
    EXPECT_EQ(n.aabb_min, (std::array<float, 3>{want.aabb_min.x, want.aabb_min.y, want.aabb_min.z}));
    EXPECT_EQ(n.aabb_max, (std::array<float, 3>{want.aabb_max.x, want.aabb_max.y, want.aabb_max.z}));
    // The leaf flag is the low bit of the reference flags, and first and second mirror left and
    // right.
    EXPECT_EQ(n.leaf, want.flags & 1u);
    EXPECT_EQ(n.first, want.left);
    EXPECT_EQ(n.second, want.right);
    EXPECT_EQ(n.pad0 | n.pad1 | n.pad2, 0u);
  }
  ASSERT_EQ(layer.triangles.size(), 2u);
  ASSERT_EQ(bvh->tri_indices.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    // The layer's triangles follow the hierarchy's tri_indices order, not the input order.
    const auto& tri = triangles[bvh->tri_indices[k]];
    for (int corner = 0; corner < 3; ++corner)
      EXPECT_EQ(layer.triangles[k][corner],
                (std::array<float, 3>{at[tri[corner]][0], 2.0f, at[tri[corner]][1]}));  // y undraped
    // A triangle takes the feature id of its first corner, 10 plus that corner's index.
    EXPECT_EQ(layer.feature_ids[k], 10 + tri[0]);
  }
  // The layer's bounds stay as an empty box: +inf minimum and -inf maximum.
  for (float lo_bound : {layer.bounds.min.x, layer.bounds.min.y, layer.bounds.min.z})
    EXPECT_EQ(lo_bound, accel::Aabb::kInf);
  for (float hi_bound : {layer.bounds.max.x, layer.bounds.max.y, layer.bounds.max.z})
    EXPECT_EQ(hi_bound, -accel::Aabb::kInf);

  // Without drape the offset is not applied.
  cmd::AddVectorOverlay flat = c;
  flat.name = "flat";
  flat.drape = false;
  run(v, flat);
  for (const auto& x : v.terrain_viewer->vector_overlays->layers.at(1).vertices) {
    EXPECT_EQ(x.position[1], 2.0f);
    EXPECT_EQ(x.normal, (std::array<float, 3>{0, 1, 0}));
  }
}

TEST(VectorOverlayCommands, BadGeometryIsListedButNeverDrawnOrPicked) {
  Probe p = terrain_viewer_probe();
  Viewer& v = *p.viewer;
  struct Case {
    const char* name;
    std::vector<Floats8> vertices;
    std::vector<uint32_t> indices;
    const char* err;
  };
  // Ids 0, 1 and 2 are given in order, one per case. "empty" has indices but no vertices.
  const Case cases[] = {
      {"empty", {}, {0, 1, 2}, "[vector_overlay] id=0 is not drawn: no vertices\n"},
      {"nan",
       {Floats8{kNaN, 0, 0, 1, 1, 1, 1, 0}, Floats8{1, 0, 0, 1, 1, 1, 1, 0}, Floats8{0, 0, 1, 1, 1, 1, 1, 0}},
       {0, 1, 2},
       "[vector_overlay] id=1 is not drawn: non-finite vertex position\n"},
      {"past the end",
       {Floats8{0, 0, 0, 1, 1, 1, 1, 0}, Floats8{1, 0, 0, 1, 1, 1, 1, 0}, Floats8{0, 0, 1, 1, 1, 1, 1, 0}},
       {0, 1, 3},
       "[vector_overlay] id=2 is not drawn: index 3 out of range for 3 vertices\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmd::AddVectorOverlay add = overlay(c.name, 0);
    add.vertices = c.vertices;
    add.indices = c.indices;
    add.drape = true;
    const Output o = run(v, add);
    // The case's position in the array equals its id, because these are the first layers added.
    EXPECT_EQ(o.out, "[vector_overlay] Added '" + std::string(c.name) + "' with " +
                         std::to_string(c.vertices.size()) + " vertices (id=" +
                         std::to_string(&c - cases) + ")\n");
    EXPECT_EQ(o.err, c.err);
  }
  // None of the refused layers was registered for picking.
  EXPECT_TRUE(v.picking.layers.empty());
  // Refused layers keep their list entry but get no vertex buffer.
  for (const auto& layer : v.terrain_viewer->vector_overlays->layers) EXPECT_FALSE(layer.vertex_buffer);
  // The viewer goes on: the layers can be edited, listed and removed, and a
  // sound overlay after them is drawn and picked.
  EXPECT_EQ(run(v, cmd::SetVectorOverlayVisible{1, false}).out, "[vector_overlay] id=1 visible=false\n");
  EXPECT_EQ(run(v, cmd::RemoveVectorOverlay{0}).out, "[vector_overlay] Removed id=0\n");
  EXPECT_EQ(run(v, cmd::ListVectorOverlays{}).out, "[vector_overlay] Loaded: [1, 2]\n");
  // The next id is 3, and a valid triangle is drawn and picked as usual.
  EXPECT_EQ(run(v, overlay("sound", 0)).out,
            "[vector_overlay] Added 'sound' with 3 vertices (id=3)\n[picking] Built BVH for layer 3 (1 nodes)\n");
  EXPECT_TRUE(v.terrain_viewer->vector_overlays->layers.back().vertex_buffer);
}

}  // namespace
}  // namespace mervane::viewer
