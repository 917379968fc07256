/*
 * Tests the vector overlay feature from its pure steps up to drawn frames. The pure steps are
 * converting command vertices, parsing primitive words, draping vertices on a height grid and
 * building per-layer uniforms. The stack tests use a headless viewer with a 32 x 32 ramp terrain
 * loaded and check how layers are added, ordered, edited, removed and registered for picking. The
 * helpers add a large triangle "sheet" layer while capturing its log, then read back either an
 * offscreen snapshot or the presented surface, and fail on any GPU error. Frame tests compare
 * pixels against the terrain-only frame in both the alpha-blended and the WBOIT path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/readback.hpp"
#include "dem_files.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "picking/unified.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/frame/offscreen.hpp"
#include "viewer/terrain/scene.hpp"
#include "viewer/terrain/vector/draw.hpp"
#include "viewer/terrain/vector/stack.hpp"
#include "viewer/terrain/vector/wboit.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using namespace testing_probe;
using namespace terrain_scene;

// Used to check that a NaN feature id and a NaN opacity become 0 and that a NaN position is
// refused.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// --- pure steps ---------------------------------------------------------------

TEST(VectorOverlayVertices, FeatureIdsSaturateAndPrimitiveWordsFold) {
  // Pairs a float feature id with the unsigned id it should become.
  struct IdCase {
    float in;
    uint32_t out;
  };
  // Negatives and NaN give 0, fractions truncate (7.9 gives 7), and 5e9 is above UINT32_MAX (about
  // 4.29e9), so it saturates.
  const IdCase ids[] = {{-3.0f, 0}, {7.9f, 7}, {kNaN, 0}, {5e9f, UINT32_MAX}, {0.0f, 0}, {42.0f, 42}};
  for (const IdCase& c : ids) {
    // The fields are position (1, 2, 3), colour (0.1, 0.2, 0.3, 0.4), then the feature id under
    // test.
    const CommandVertex v{1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f, c.in};
    const auto out = overlay_vertices(std::span(&v, 1));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].feature_id, c.out) << c.in;
    // The conversion supplies an up normal and zero uv and copies the colour through unchanged.
    EXPECT_EQ(out[0].normal, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(out[0].uv, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(out[0].color, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
  }
  struct WordCase {
    const char* word;
    VectorPrimitive primitive;
  };
  // Case and underscores do not matter, and any unrecognised word, such as "polygon" or the empty
  // string, falls back to Triangles.
  const WordCase words[] = {{"points", VectorPrimitive::Points},       {"Lines", VectorPrimitive::Lines},
                            {"LINE_STRIP", VectorPrimitive::LineStrip}, {"linestrip", VectorPrimitive::LineStrip},
                            {"triangles", VectorPrimitive::Triangles},  {"Triangle_Strip", VectorPrimitive::TriangleStrip},
                            {"trianglestrip", VectorPrimitive::TriangleStrip},
                            {"polygon", VectorPrimitive::Triangles},    {"", VectorPrimitive::Triangles}};
  for (const WordCase& c : words) EXPECT_EQ(parse_vector_primitive(c.word), c.primitive) << c.word;
}

// Bilinear reference in double precision, edges clamped.
double bilinear(const std::vector<float>& h, uint32_t w, uint32_t ht, double u, double v) {
  // Clamping first makes points beyond the grid read the edge samples, which is what the drape is
  // expected to do.
  u = std::clamp(u, 0.0, 1.0);
  v = std::clamp(v, 0.0, 1.0);
  // Maps u onto w - 1 intervals; with w = 7 and u = 0.5 this gives c = 3.0, exactly on a sample.
  const double c = u * (w - 1), r = v * (ht - 1);
  const uint32_t c0 = static_cast<uint32_t>(c), r0 = static_cast<uint32_t>(r);
  // Clamping the upper neighbour keeps u = 1 on the last column instead of reading into the next
  // row.
  const uint32_t c1 = std::min(c0 + 1, w - 1), r1 = std::min(r0 + 1, ht - 1);
  const double fc = c - c0, fr = r - r0;
  auto at = [&](uint32_t row, uint32_t col) { return static_cast<double>(h[row * w + col]); };
  // Interpolates across the columns on both rows, then between the two rows.
  return (at(r0, c0) * (1 - fc) + at(r0, c1) * fc) * (1 - fr) + (at(r1, c0) * (1 - fc) + at(r1, c1) * fc) * fr;
}

// Draped y should be the input y plus the offset plus (bilinear height - lo) * lift, with x and z
// left alone and the normal of unit length.
TEST(VectorOverlayDrape, FollowsTheBilinearHeightsWithClampedEdges) {
  const uint32_t w = 7, ht = 5;
  // The fixed seed keeps the random heights, and so the expected values, reproducible.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(100.0f, 900.0f);
  std::vector<float> heights(w * ht);
  for (float& h : heights) h = dist(rng);
  const float lo = *std::min_element(heights.begin(), heights.end());
  const float hi = *std::max_element(heights.begin(), heights.end());
  const DrapeGrid grid{heights, w, ht, lo, hi, 2.5f};
  // The lift uses the larger grid side (7) times zscale times 0.001 over the height range; a range
  // of 700 would give 7 * 2.5 * 0.001 / 700 = 2.5e-5.
  const double tw = 7.0, lift = tw * 2.5 * 0.001 / (hi - lo);
  // (x, z) in world units, x over w and z over ht: inside, on the edges and beyond them.
  const std::array<float, 2> points[] = {{0, 0}, {3.3f, 1.7f}, {6.99f, 4.2f}, {7, 7}, {-10, 2}, {2.5f, 40}, {5.1f, 0.4f}};
  // Every vertex starts at y = 1, so that base is part of each expected height.
  std::vector<VectorOverlayVertex> vs;
  for (auto [x, z] : points) {
    VectorOverlayVertex v;
    v.position = {x, 1.0f, z};
    vs.push_back(v);
  }
  drape_vertices(vs, grid, 0.25f);
  for (size_t i = 0; i < vs.size(); ++i) {
    // World x and z are in grid cells, so (7, 7) gives u = 1 and v = 1.4, and the reference clamps
    // v to 1.
    const double u = points[i][0] / w, v = points[i][1] / ht;
    const double want = 1.0 + 0.25 + (bilinear(heights, w, ht, u, v) - lo) * lift;
    EXPECT_NEAR(vs[i].position[1], want, 1e-4) << i;
    EXPECT_EQ(vs[i].position[0], points[i][0]);
    EXPECT_EQ(vs[i].position[2], points[i][1]);
    const auto& n = vs[i].normal;
    // Only the normal's length is checked here; its direction is checked against the plane below.
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-5);
  }
  // x = -10 samples the first column.
  EXPECT_NEAR(drape_height(grid, std::clamp(-10.0f / 7.0f, 0.0f, 1.0f), 2.0f / 5.0f),
              bilinear(heights, w, ht, 0.0, 2.0 / 5.0), 1e-3);
}

TEST(VectorOverlayDrape, PlaneSlopesGiveTheClosedFormNormal) {
  // h = 3 col + 2 row on 9 x 9: interior normal is normalize(-gx, 1, -gz)
  // with gx = 3 (W - 1) / tw, gz = 2 (H - 1) / tw.
  const uint32_t n = 9;
  std::vector<float> heights(n * n);
  for (uint32_t r = 0; r < n; ++r)
    for (uint32_t c = 0; c < n; ++c) heights[r * n + c] = 3.0f * c + 2.0f * r;
  // The range 0 .. 40 matches the plane's extremes: 3 * 8 + 2 * 8 = 40 at the far corner.
  const DrapeGrid grid{heights, n, n, 0.0f, 40.0f, 1.0f};
  VectorOverlayVertex v;
  // (4.5, 4.5) over 9 units gives u = v = 0.5, which is column 4 and row 4 exactly, where h = 20.
  v.position = {4.5f, 0.0f, 4.5f};
  drape_vertices(std::span(&v, 1), grid, 0.0f);
  // gx is about 2.667 and gz about 1.778, so len = sqrt(7.11 + 1 + 3.16), about 3.357.
  const double gx = 3.0 * 8 / 9, gz = 2.0 * 8 / 9, len = std::sqrt(gx * gx + 1 + gz * gz);
  EXPECT_NEAR(v.normal[0], -gx / len, 1e-5);
  EXPECT_NEAR(v.normal[1], 1 / len, 1e-5);
  EXPECT_NEAR(v.normal[2], -gz / len, 1e-5);
  // Height 20 above min 0, times tw 9, zscale 1 and 0.001, over range 40 gives 0.0045 with no
  // offset.
  EXPECT_NEAR(v.position[1], (3.0 * 4 + 2.0 * 4) * 9 * 0.001 / 40, 1e-5);
}

// Each case leaves the grid without a sample to read, so only the offset may move the vertex.
TEST(VectorOverlayDrape, GridsWithoutSamplesLiftByTheOffsetOnly) {
  const std::vector<float> some{5.0f, 7.0f, 9.0f};
  struct Case {
    const char* name;
    std::span<const float> heights;
    uint32_t width, height;
  } cases[] = {
      {"no heights", {}, 3, 3},
      {"zero width", some, 0, 3},
      {"zero height", some, 3, 0},
      {"zero by zero", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A nonzero range and zscale would lift a real grid, so any change beyond the offset would
    // show up here.
    const DrapeGrid grid{c.heights, c.width, c.height, 2.0f, 9.0f, 4.0f};
    VectorOverlayVertex v;
    v.position = {1.0f, 3.0f, 1.0f};
    drape_vertices(std::span(&v, 1), grid, 0.5f);
    // y goes from 3.0 to 3.5, which is the offset alone, and the normal stays straight up.
    EXPECT_EQ(v.position, (std::array<float, 3>{1.0f, 3.5f, 1.0f}));
    EXPECT_EQ(v.normal, (std::array<float, 3>{0, 1, 0}));
  }
}

// --- the stack on a headless viewer ------------------------------------------

Probe terrain_probe(uint32_t w = 64, uint32_t h = 64) {
  // Writes a 32 x 32 ramp DEM for the viewer to load.
  const auto dem = dem_path("vector_ramp.tif");
  EXPECT_TRUE(write_ramp_dem(dem, 32, 32, 0.0f, 1.0f));
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm, w, h);
  // The load's log is captured and thrown away so that later captures hold only what each test
  // produces.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  execute_terrain_command(*p.viewer, cmd::LoadTerrain{dem.string()});
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(p.viewer->terrain_viewer && p.viewer->terrain_viewer->has_terrain());
  return p;
}

// A triangle over the whole 32 x 32 terrain above its highest point (31),
// one colour and feature id.
VectorLayerRequest sheet(const std::string& name, std::array<float, 4> rgba, float opacity = 1.0f, int32_t z = 0,
                         float feature = 7.0f) {
  // The corners run from -64 to 160, well past the 0 .. 32 terrain, so the sheet covers every
  // pixel of the view, the centre included.
  VectorLayerRequest r;
  r.name = name;
  for (auto [x, zz] : {std::array<float, 2>{-64, -64}, {160, -64}, {-64, 160}})
    r.vertices.push_back({x, 40.0f, zz, rgba[0], rgba[1], rgba[2], rgba[3], feature});
  r.indices = {0, 1, 2};
  r.opacity = opacity;
  r.z_order = z;
  return r;
}

// The id that add returned, plus everything printed to stdout and stderr during the add.
struct Captured {
  uint32_t id;
  std::string out, err;
};

Captured add(Viewer& v, const VectorLayerRequest& r) {
  auto& scene = *v.terrain_viewer;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The stack is created on first use, and passing the viewer's picking registry lets triangle
  // layers build a pick hierarchy.
  const uint32_t id = add_vector_layer(ensure_vector_overlay_stack(scene), scene, &v.picking, r);
  Captured c{id, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return c;
}

TEST(VectorOverlayStack, AddListOrderEditAndRemove) {
  Probe p = terrain_probe();
  Viewer& v = *p.viewer;
  const Captured first = add(v, sheet("five", {1, 0, 0, 1}, 1.0f, 5));
  // Only the triangle layer logs a BVH; one triangle makes a single node.
  EXPECT_EQ(first.out, "[vector_overlay] Added 'five' with 3 vertices (id=0)\n"
                       "[picking] Built BVH for layer 0 (1 nodes)\n");
  EXPECT_EQ(first.err, "");
  VectorLayerRequest line = sheet("one", {0, 1, 0, 1}, 1.0f, 1);
  line.primitive = "LINE_STRIP";
  const Captured second = add(v, line);
  EXPECT_EQ(second.out, "[vector_overlay] Added 'one' with 3 vertices (id=1)\n");  // not pickable
  VectorOverlayStack& s = *v.terrain_viewer->vector_overlays;
  // Ids are listed by z order, not by insertion: z 1 (id 1) comes before z 5 (id 0).
  EXPECT_EQ(vector_layer_ids(s), (std::vector<uint32_t>{1, 0}));
  // layers[0] is the z-1 line strip, so the layers vector itself is kept in z order.
  EXPECT_EQ(s.layers[0].primitive, VectorPrimitive::LineStrip);
  // Three vertices of 52 bytes, which matches 13 four-byte fields: position, normal, uv, colour
  // and feature id.
  EXPECT_EQ(wgpuBufferGetSize(s.layers[0].vertex_buffer.get()), 3u * 52u);
  // Three 32-bit indices make 12 bytes.
  EXPECT_EQ(wgpuBufferGetSize(s.layers[0].index_buffer.get()), 12u);

  EXPECT_TRUE(set_vector_layer_visible(s, 1, false));
  ASSERT_EQ(visible_vector_layers(s).size(), 1u);
  EXPECT_EQ(visible_vector_layers(s)[0]->id, 0u);
  struct OpacityCase {
    float in, out;
  };
  // Both setters clamp opacity to [0, 1] and turn NaN into 0.
  for (const OpacityCase c : {OpacityCase{2.0f, 1.0f}, {-1.0f, 0.0f}, {0.3f, 0.3f}, {kNaN, 0.0f}}) {
    EXPECT_TRUE(set_vector_layer_opacity(s, 0, c.in));
    EXPECT_EQ(find_vector_layer(s, 0)->opacity, c.out);
    set_global_vector_opacity(s, c.in);
    EXPECT_EQ(s.global_opacity, c.out);
  }
  // An unknown id changes nothing and reports false.
  EXPECT_FALSE(set_vector_layer_visible(s, 9, true));
  EXPECT_FALSE(set_vector_layer_opacity(s, 9, 0.5f));
  set_vector_overlays_enabled(s, false);
  EXPECT_FALSE(s.enabled);

  EXPECT_TRUE(remove_vector_layer(s, 1, &v.picking));
  // A second removal of the same id reports false.
  EXPECT_FALSE(remove_vector_layer(s, 1, &v.picking));
  EXPECT_EQ(vector_layer_ids(s), (std::vector<uint32_t>{0}));
  // Ids 0 and 1 have been handed out, so the next one is 2 even though id 1 is free again.
  EXPECT_EQ(add(v, sheet("again", {1, 1, 1, 1})).id, 2u);  // ids are never reused
}

TEST(VectorOverlayStack, DrapesOnlyWithATerrainLoaded) {
  Probe p = terrain_probe();
  Viewer& v = *p.viewer;
  VectorLayerRequest r = sheet("draped", {1, 0, 0, 1});
  // At x = -10 the sample clamps to u = 0; z = 16 over 32 cells gives v = 0.5. Both vertices start
  // at y = 1.
  r.vertices = {{-10, 1, 16, 1, 0, 0, 1, 1}, {16, 1, 16, 1, 0, 0, 1, 1}};
  r.indices.clear();
  r.primitive = "lines";
  r.drape = true;
  r.drape_offset = 0.5f;
  add(v, r);
  const ViewerTerrainData& t = *v.terrain_viewer->terrain;
  const DrapeGrid grid{t.heights, t.width, t.height, t.min_height, t.max_height, v.terrain_viewer->params.zscale};
  const auto& draped = v.terrain_viewer->vector_overlays->layers[0].vertices;
  // Expected y is 1 + 0.5 offset plus the lift of the height above the minimum, with the range
  // floored at 1 so a flat terrain does not divide by zero.
  EXPECT_NEAR(draped[0].position[1],
              1.5f + (drape_height(grid, 0.0f, 0.5f) - t.min_height) * 32 * 0.001f /
                         std::max(t.max_height - t.min_height, 1.0f),
              1e-5);

  // The same request on a scene without terrain keeps the positions as given.
  auto bare = create_terrain_scene(v.device, v.queue, *v.cache, WGPUTextureFormat_RGBA8Unorm);
  ASSERT_TRUE(bare);
  testing::internal::CaptureStdout();
  // No picking registry is passed, so nothing is registered for picking.
  add_vector_layer(ensure_vector_overlay_stack(**bare), **bare, nullptr, r);
  testing::internal::GetCapturedStdout();
  const auto& plain = (*bare)->vector_overlays->layers[0].vertices;
  // Without terrain the positions stay as given and the normal is the default up.
  EXPECT_EQ(plain[0].position, (std::array<float, 3>{-10, 1, 16}));
  EXPECT_EQ(plain[1].normal, (std::array<float, 3>{0, 1, 0}));
}

TEST(VectorOverlayStack, RemovedTriangleLayerLeavesPicking) {
  Probe p = terrain_probe();
  Viewer& v = *p.viewer;
  const uint32_t id = add(v, sheet("pick", {1, 0, 0, 1})).id;
  // The ray starts at y = 100 and points straight down, so it meets the y = 40 sheet at distance
  // 60.
  const std::array<float, 3> origin{16, 100, 16}, down{0, -1, 0};
  const auto hits = query_pick_layers(v.picking, origin, down);
  ASSERT_EQ(hits.size(), 1u);
  // 7 is the sheet's default feature id.
  EXPECT_EQ(hits[0].feature_id, 7u);
  EXPECT_EQ(hits[0].layer_name, "pick");
  EXPECT_NEAR(hits[0].hit_distance, 60.0f, 1e-3);
  ASSERT_TRUE(remove_vector_layer(*v.terrain_viewer->vector_overlays, id, &v.picking));
  EXPECT_TRUE(query_pick_layers(v.picking, origin, down).empty());
  // Removing the layer also drops its pick layer, not only its hits.
  EXPECT_TRUE(v.picking.layers.empty());
}

TEST(VectorOverlayUniforms, AlphaAndTransparentDrawsCarryTheirOwnLayerParams) {
  VectorOverlayStack s;
  s.global_opacity = 0.5f;
  VectorOverlayLayer l;
  l.opacity = 0.8f;
  l.depth_bias = 2.0f;
  l.line_width = 3.0f;
  l.point_size = 4.0f;
  VectorOverlayDrawParams p;
  p.view_proj[5] = 2.0f;
  p.lighting = {1, 0.3f, 0.5f, 32};
  p.terrain_extent_z = 12;
  p.highlight_color = {1, 0.8f, 0, 0.5f};
  p.sun_dir = {0, 1, 0};
  p.selected_feature_id = 9;
  // In the alpha path, layer_params carries layer opacity times global opacity (0.8 * 0.5 = 0.4),
  // then depth bias, line width and point size.
  const auto a = vector_layer_uniforms(s, l, p, false);
  EXPECT_EQ(a.layer_params, (std::array<float, 4>{0.4f, 2, 3, 4}));
  // The sun direction is padded to four floats with w = 0.
  EXPECT_EQ(a.sun_dir, (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_EQ(a.view_proj[5], 2.0f);
  EXPECT_EQ(a.selected_feature_id, 9u);
  EXPECT_EQ(a.lighting[3], 32.0f);
  EXPECT_EQ(a.terrain_extent_z, 12.0f);
  // In the transparency path only the layer's own opacity 0.8 is passed, with zeros in the other
  // slots.
  EXPECT_EQ(vector_layer_uniforms(s, l, p, true).layer_params, (std::array<float, 4>{0.8f, 0, 0, 0}));
}

// --- drawn frames ---------------------------------------------------------------

// The snapshot of the viewer's terrain scene, read back; no GPU error allowed.
std::vector<uint8_t> snapshot(Viewer& v, uint32_t size = 64) {
  auto& scene = *v.terrain_viewer;
  // The scope spans the render, the submit and the readback, so any GPU error in that chain fails
  // the test.
  gpu::ErrorScope scope(v.device.get());
  auto encoder = gpu::create_command_encoder(v.device.get(), "test.vector_snapshot");
  EXPECT_TRUE(encoder);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto texture = render_to_texture(scene, encoder->get(), scene.color_format, size, size, 0);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(texture);
  // The work is submitted before the readback so the texture holds the finished frame.
  EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(*encoder)));
  auto px = read_texture_tight(v.device.get(), v.queue.get(), texture->get(), size, size, scene.color_format);
  EXPECT_TRUE(px);
  const auto error = scope.finish();
  // The streamed message is only evaluated when the expectation fails, which is when error holds a
  // value.
  EXPECT_FALSE(error) << error->message;
  // Returns an empty vector if the readback failed, so the comparisons that follow fail without
  // indexing garbage.
  return px ? *px : std::vector<uint8_t>{};
}

std::vector<uint8_t> screen(Probe& p) {
  Viewer& v = *p.viewer;
  gpu::ErrorScope scope(v.device.get());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // A full frame goes through the main loop, and the probe surface's last presented texture is
  // read back at the surface size.
  EXPECT_EQ(render_frame(v), FrameStatus::Ok);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  const auto& c = v.surface_config;
  auto px = read_texture_tight(v.device.get(), v.queue.get(), p.surface->last.get(), c.width, c.height, c.format);
  EXPECT_TRUE(px);
  const auto error = scope.finish();
  EXPECT_FALSE(error) << error->message;
  return px ? *px : std::vector<uint8_t>{};
}

std::array<int, 3> centre(const std::vector<uint8_t>& px, uint32_t size = 64) {
  // Byte offset of pixel (size/2, size/2) in RGBA8; for size 64 this is (32 * 64 + 32) * 4 = 8320.
  const size_t i = (size_t{size / 2} * size + size / 2) * 4;
  return {px[i], px[i + 1], px[i + 2]};
}

// Unlit layer colours: ambient 1, no sun.
void flat_light(Viewer& v) {
  // Ambient 1 with no sun leaves the layer colour unshaded, so the expected pixels can be exact.
  v.terrain_viewer->params.ambient = 1.0f;
  v.terrain_viewer->params.sun_intensity = 0.0f;
}

void expect_blend(std::array<int, 3> got, std::array<float, 3> layer, float a, std::array<int, 3> under,
                  const char* path) {
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(got[c], a * 255.0f * layer[c] + (1.0f - a) * under[c], 2.0) << path << " channel " << c;
}

TEST(VectorOverlayFrame, HalfOpaqueLayerBlendsOverTheTerrainBothWays) {
  Probe p = terrain_probe();
  Viewer& v = *p.viewer;
  flat_light(v);
  const auto terrain = centre(snapshot(v));
  // Snapshot and screen baselines are kept apart, and each path is compared only with its own.
  const auto terrain_screen = centre(screen(p));
  add(v, sheet("half", {1, 0, 0, 1}, 0.5f));
  // The same layer is checked through the alpha-blended path and then the WBOIT path.
  for (bool oit : {false, true}) {
    v.terrain_viewer->wboit_enabled = oit;
    const char* path = oit ? "wboit snapshot" : "alpha snapshot";
    expect_blend(centre(snapshot(v)), {1, 0, 0}, 0.5f, terrain, path);
    expect_blend(centre(screen(p)), {1, 0, 0}, 0.5f, terrain_screen, oit ? "wboit screen" : "alpha screen");
  }
  // After the WBOIT frames, the targets have the 64-pixel frame width.
  EXPECT_EQ(v.terrain_viewer->wboit.width, 64u);
}

TEST(VectorOverlayFrame, OpaqueRedLayerShowsAndHiddenOrDisabledDoesNot) {
  Probe p = terrain_probe();
  Viewer& v = *p.viewer;
  flat_light(v);
  const auto terrain = snapshot(v);
  const uint32_t id = add(v, sheet("red", {1, 0, 0, 1})).id;
  for (bool oit : {false, true}) {
    v.terrain_viewer->wboit_enabled = oit;
    // Under flat light an opaque red layer gives exactly (255, 0, 0) in both paths.
    EXPECT_EQ(centre(snapshot(v)), (std::array<int, 3>{255, 0, 0})) << oit;
  }
  VectorOverlayStack& s = *v.terrain_viewer->vector_overlays;
  set_vector_layer_visible(s, id, false);
  // A hidden layer must leave the frame byte-for-byte equal to the terrain-only frame.
  EXPECT_EQ(snapshot(v), terrain);
  set_vector_layer_visible(s, id, true);
  // With the layer visible again, disabling the whole stack must hide it just the same.
  set_vector_overlays_enabled(s, false);
  EXPECT_EQ(snapshot(v), terrain);
}

TEST(VectorOverlayWboit, TargetsFollowTheFrameSizeOnly) {
  Probe p = terrain_probe();
  auto& scene = *p.viewer->terrain_viewer;
  std::string out;
  // Each size is asked for twice; only a size change may recreate the targets and print a line.
  for (auto [w, h] : {std::array<uint32_t, 2>{64, 48}, {64, 48}, {32, 16}, {32, 16}}) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ensure_wboit_targets(scene, w, h));
    out += testing::internal::GetCapturedStdout();
    EXPECT_EQ(wgpuTextureGetWidth(scene.wboit.color_accum.get()), w);
    EXPECT_EQ(wgpuTextureGetHeight(scene.wboit.reveal_accum.get()), h);
    EXPECT_EQ(wgpuTextureGetFormat(scene.wboit.reveal_accum.get()), WGPUTextureFormat_R16Float);
  }
  // Only two log lines appear for the four calls.
  EXPECT_EQ(out, "[terrain_scene] WBOIT initialized: 64x48\n[terrain_scene] WBOIT initialized: 32x16\n");
  const WGPURenderPipeline compose = scene.wboit.compose_pipeline.get();
  // Calling init again keeps the existing compose pipeline instead of building a new one.
  ASSERT_TRUE(init_wboit(scene));
  EXPECT_EQ(scene.wboit.compose_pipeline.get(), compose);
}

size_t pure_red(const std::vector<uint8_t>& px) {
  size_t n = 0;
  // Counts near-pure red pixels; the comparison is a bool that adds 0 or 1.
  for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 250 && px[i + 1] < 5 && px[i + 2] < 5;
  return n;
}

// Lines and points (1 px whatever their stored width and size) across the
// view, at the height where the centre ray meets y = 40.
TEST(VectorOverlayFrame, LinesAndPointsDrawBothWays) {
  Probe p = terrain_probe();
  Viewer& v = *p.viewer;
  flat_light(v);
  // The terrain alone has no pure red pixel, so every red pixel counted later comes from the
  // layer.
  ASSERT_EQ(pure_red(snapshot(v)), 0u);
  struct Case {
    const char* primitive;
    size_t at_least;
  };
  for (const Case& c : {Case{"lines", 10}, Case{"line_strip", 10}, Case{"points", 5}}) {
    VectorLayerRequest r;
    r.name = c.primitive;
    r.primitive = c.primitive;
    r.line_width = 9.0f;
    r.point_size = 9.0f;
    for (int i = 0; i <= 10; ++i) {
      // s runs from -2.5 to 2.5 in steps of 0.5, giving 11 vertices on a diagonal from (-3.85,
      // 30.85) to (1.15, 35.85) at y = 40.
      const float s = -2.5f + 0.5f * static_cast<float>(i);
      r.vertices.push_back({-1.35f + s, 40.0f, 33.35f + s, 1, 0, 0, 1, 3});
      r.indices.push_back(static_cast<uint32_t>(i));
    }
    const uint32_t id = add(v, r).id;
    for (bool oit : {false, true}) {
      v.terrain_viewer->wboit_enabled = oit;
      EXPECT_GE(pure_red(snapshot(v)), c.at_least) << c.primitive << (oit ? " (wboit)" : "");
    }
    // Going back to the alpha path and removing the layer means each primitive is counted alone
    // and starts from the same state.
    v.terrain_viewer->wboit_enabled = false;
    remove_vector_layer(*v.terrain_viewer->vector_overlays, id, &v.picking);
  }
}

// Without indices a layer is a plain vertex draw in the alpha-blended path;
// the transparency path draws indexed layers only.
TEST(VectorOverlayFrame, UnindexedLayerDrawsOnlyAlphaBlended) {
  Probe p = terrain_probe();
  Viewer& v = *p.viewer;
  flat_light(v);
  const auto terrain = snapshot(v);
  VectorLayerRequest r = sheet("plain", {0, 0, 1, 1});
  r.indices.clear();
  add(v, r);
  // The unindexed blue sheet shows in the alpha path.
  EXPECT_EQ(centre(snapshot(v)), (std::array<int, 3>{0, 0, 255}));
  v.terrain_viewer->wboit_enabled = true;
  // In the WBOIT path the same layer leaves the frame equal to the terrain-only frame.
  EXPECT_EQ(snapshot(v), terrain);
}

// Two layers recorded in one pass keep their own opacities: a shared,
// queue-written block would give both the last layer's zero.
TEST(VectorOverlayFrame, EachLayerDrawSeesItsOwnUniforms) {
  Probe p = terrain_probe();
  Viewer& v = *p.viewer;
  flat_light(v);
  const auto terrain = centre(snapshot(v));
  // Green at opacity 1 on z 0 sits under blue at opacity 0 on z 1; a pure green centre shows each
  // draw used its own opacity.
  add(v, sheet("under", {0, 1, 0, 1}, 1.0f, 0));
  add(v, sheet("over", {0, 0, 1, 1}, 0.0f, 1));
  EXPECT_EQ(centre(snapshot(v)), (std::array<int, 3>{0, 255, 0}));
  // Global opacity 0.5 halves the green layer's contribution, and the blue layer stays at 0.
  set_global_vector_opacity(*v.terrain_viewer->vector_overlays, 0.5f);
  expect_blend(centre(snapshot(v)), {0, 1, 0}, 0.5f, terrain, "global opacity");
}

TEST(VectorOverlayFrame, BadLayersDrawNothingAndRaiseNoGpuError) {
  Probe p = terrain_probe();
  Viewer& v = *p.viewer;
  flat_light(v);
  const auto terrain = snapshot(v);
  struct Case {
    const char* what;
    std::vector<CommandVertex> vertices;
    std::vector<uint32_t> indices;
    const char* primitive;
    bool refused;
  };
  // The sheet's three corners, with feature id 1.
  const CommandVertex a{-64, 40, -64, 1, 0, 0, 1, 1}, b{160, 40, -64, 1, 0, 0, 1, 1}, c{-64, 40, 160, 1, 0, 0, 1, 1};
  const CommandVertex nan_vertex{kNaN, 40, 0, 1, 0, 0, 1, 1};
  // The first five are refused with an "is not drawn" message. The last two are accepted, yet two
  // vertices make no triangle and two indices make no full triple, so nothing shows either.
  const Case cases[] = {
      {"no vertices", {}, {}, "triangles", true},
      {"indices without vertices", {}, {0, 1, 2}, "triangles", true},
      {"index out of range", {a, b, c}, {0, 1, 3}, "triangles", true},
      {"huge index", {a, b, c}, {0, 1, 0xFFFFFFFFu}, "lines", true},
      {"NaN position", {a, b, nan_vertex}, {0, 1, 2}, "triangles", true},
      {"two vertices as triangles", {a, b}, {}, "polygon", false},
      {"incomplete index triple", {a, b, c}, {0, 1}, "triangles", false},
  };
  for (const Case& k : cases) {
    VectorLayerRequest r;
    r.name = k.what;
    r.vertices = k.vertices;
    r.indices = k.indices;
    r.primitive = k.primitive;
    const Captured added = add(v, r);
    // stderr must name the refusal exactly when the case is marked refused.
    EXPECT_EQ(added.err.find("is not drawn") != std::string::npos, k.refused) << k.what << ": " << added.err;
    for (bool oit : {false, true}) {
      v.terrain_viewer->wboit_enabled = oit;
      // No case may change the frame in either path, and snapshot also fails on any GPU error.
      EXPECT_EQ(snapshot(v), terrain) << k.what << (oit ? " (wboit)" : "");
    }
    // Each case is removed so the next one is judged alone.
    remove_vector_layer(*v.terrain_viewer->vector_overlays, added.id, &v.picking);
  }
  // No pick layer is left behind once the layers are removed.
  EXPECT_TRUE(v.picking.layers.empty());
}

}  // namespace
}  // namespace mervane::viewer
