// The raster terrain pipeline: its two variants, refused requests, tile bind
// groups, and draws compared with a CPU reference of the shader steps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/queue_write.hpp"
#include "terrain/raster_pipeline.hpp"

#include "../gpu/gpu_fixture.hpp"
#include "raster_harness.hpp"

namespace mervane {
namespace {

using namespace raster_test;

// A device of the context's adapter limited to four bind groups, with its own cache.
struct FourGroupDevice {
  // A device from the same adapter as the test context whose limits differ only in allowing four
  // bind groups, so a pipeline built through its cache comes out as the minimal variant.
  gpu::Device device;
  gpu::Queue queue;
  std::unique_ptr<gpu::PipelineCache> cache;
};

// Built once, on the first call, and kept for the rest of the process, so every minimal-variant
// build and draw in these tests shares one device, queue and cache.
FourGroupDevice& four_group_device() {
  static FourGroupDevice d = [] {
    const GpuContext& ctx = gpu_context();
    // Starting from the context's own derived limits and overwriting only maxBindGroups keeps
    // every other limit equal to the context device's.
    WGPULimits limits = context_device_limits(gpu::adapter_limits(ctx.adapter.get()));
    limits.maxBindGroups = 4;
    auto device = gpu::request_device(ctx.adapter.get(), {.label = "four-group-device", .limits = &limits});
    EXPECT_TRUE(device) << device.error().message;
    FourGroupDevice out;
    out.device = std::move(device).value();
    out.queue = gpu::device_queue(out.device.get());
    // The cache gets a clone of the device handle, while the handle in out.device stays with the
    // struct.
    out.cache = std::make_unique<gpu::PipelineCache>(out.device.clone());
    return out;
  }();
  return d;
}

// The `full` flag picks the device: true uses the context device and its cache (the full variant),
// false uses the four-group device (the minimal variant).
class RasterPipelineTest : public gpu_test::GpuTest {
 protected:
  // Colour is always RGBA8Unorm. samples and depth go straight to create_terrain_pipeline, and the
  // defaults give one sample and a Depth32Float attachment.
  terrain::TerrainPipeline build(bool full, uint32_t samples = 1,
                                 std::optional<WGPUTextureFormat> depth = WGPUTextureFormat_Depth32Float) {
    // Which cache is used decides which variant comes back, as the first test below checks.
    gpu::PipelineCache& cache = full ? *ctx_->cache : *four_group_device().cache;
    auto tp = terrain::create_terrain_pipeline(cache, ctx_->adapter.get(), WGPUTextureFormat_RGBA8Unorm, samples,
                                               depth, false);
    EXPECT_TRUE(tp) << tp.error().message;
    return std::move(tp).value();
  }

  // Builds a new pipeline on every call. It then draws with the device and queue that belong to
  // the cache the pipeline came from, so the pipeline and the renderer always share one device.
  Image draw(bool full, const Scene& s) {
    terrain::TerrainPipeline tp = build(full);
    WGPUDevice device = full ? ctx_->device.get() : four_group_device().device.get();
    WGPUQueue queue = full ? ctx_->queue.get() : four_group_device().queue.get();
    // The error count is taken before the draw, so any uncaptured device error during rendering
    // fails the test even when an image comes back.
    const uint64_t errors = gpu::uncaptured_error_count();
    Image img = Renderer(device, queue, tp).draw(s);
    EXPECT_EQ(gpu::uncaptured_error_count(), errors) << gpu::last_uncaptured_error();
    return img;
  }
};

// A 4x4 height map with every texel at `height`, the default globals, and the mesh laid by grid
// with `cells` passed through. The tests then change single fields of the scene this returns.
Scene flat_scene(float height, uint32_t cells = 4) {
  Scene s;
  s.map_w = s.map_h = 4;
  s.heights.assign(16, height);
  s.globals = default_globals();
  grid(s, cells);
  return s;
}

TEST_F(RasterPipelineTest, ContextDeviceGetsTheFullVariantAndMinimalComesWithFourGroups) {
  // Four samples with the default Depth32Float depth on the context device.
  const terrain::TerrainPipeline full = build(true, 4);
  EXPECT_TRUE(full.full);
  EXPECT_TRUE(full.pipeline);
  // All six layouts must be non-null for the full variant.
  for (const gpu::BindGroupLayout* l : {&full.globals_layout, &full.height_layout, &full.lut_layout,
                                        &full.tile_layout, &full.cloud_shadows_layout, &full.reflection_layout})
    EXPECT_TRUE(*l);
  EXPECT_EQ(full.sample_count, 4u);
  EXPECT_EQ(full.lut_binding_count, 1u);
  EXPECT_FALSE(full.lut_array);
  EXPECT_EQ(full.normal_format, WGPUTextureFormat_RGBA16Float);
  EXPECT_EQ(full.depth_format, std::optional(WGPUTextureFormat_Depth32Float));

  // A sample count of 0 and no depth format. The minimal variant then reports one sample and no
  // depth format.
  const terrain::TerrainPipeline minimal = build(false, 0, std::nullopt);
  EXPECT_FALSE(minimal.full);
  EXPECT_TRUE(minimal.pipeline);
  EXPECT_TRUE(minimal.cloud_shadows_layout && minimal.reflection_layout);  // made even when left out
  EXPECT_EQ(minimal.sample_count, 1u);                                      // 0 asks for one sample
  EXPECT_FALSE(minimal.depth_format);
}

// Each case must fail inside create_terrain_pipeline with a message that contains the expected
// text. The uncaptured-error count must not change, so the request is refused before the device
// reports any error.
TEST_F(RasterPipelineTest, RefusedRequestsNameTheValueAndCreateNothing) {
  struct Case {
    uint32_t samples;
    WGPUTextureFormat depth;
    const char* expected;
    WGPUTextureFormat color = WGPUTextureFormat_RGBA8Unorm;
  } cases[] = {
      {3, WGPUTextureFormat_Depth32Float, "sample count 3 not supported for Rgba8Unorm (supported: [1, 4])"},
      {2, WGPUTextureFormat_Depth32Float, "sample count 2 not supported"},
      {1, WGPUTextureFormat_RGBA8Unorm, "Rgba8Unorm is not a depth format"},
      // An undefined colour format would build a pipeline with no colour target.
      {1, WGPUTextureFormat_Depth32Float, "is not renderable", WGPUTextureFormat_Undefined},
  };
  for (const Case& c : cases) {
    const uint64_t errors = gpu::uncaptured_error_count();
    // Every case runs on the context cache, so these refusals apply to the full device.
    auto tp = terrain::create_terrain_pipeline(*ctx_->cache, ctx_->adapter.get(), c.color, c.samples, c.depth, true);
    ASSERT_FALSE(tp) << c.expected;
    // The check looks for a substring, so the first case can require the supported counts [1, 4]
    // while the second only requires the refusal itself.
    EXPECT_NE(tp.error().message.find(c.expected), std::string::npos) << tp.error().message;
    EXPECT_EQ(gpu::uncaptured_error_count(), errors);
  }
}

// Passing std::nullopt for the page table must still produce a bind group, just as a real storage
// buffer does.
TEST_F(RasterPipelineTest, TileBindGroupBindsAGivenPageTableOrA32ByteDummy) {
  const terrain::TerrainPipeline tp = build(true);
  WGPUDevice d = ctx_->device.get();
  auto make = [&](uint64_t size, WGPUBufferUsage usage) {
    return std::move(gpu::create_buffer(d, "test-buffer", size, usage)).value();
  };
  // tile, slot and mosaic are 16-byte uniform buffers. pages is a 4 * 32 = 128-byte storage
  // buffer.
  gpu::Buffer tile = make(16, WGPUBufferUsage_Uniform), slot = make(16, WGPUBufferUsage_Uniform),
              mosaic = make(16, WGPUBufferUsage_Uniform), pages = make(4 * 32, WGPUBufferUsage_Storage);
  auto with = terrain::create_tile_bind_group(tp, d, tile.get(), pages.get(), slot.get(), mosaic.get());
  EXPECT_TRUE(with) << with.error().message;
  auto without = terrain::create_tile_bind_group(tp, d, tile.get(), std::nullopt, slot.get(), mosaic.get());
  EXPECT_TRUE(without) << without.error().message;
  // A uniform buffer where the storage page table belongs is the bind group's error, not a crash.
  auto wrong = terrain::create_tile_bind_group(tp, d, tile.get(), slot.get(), slot.get(), mosaic.get());
  ASSERT_FALSE(wrong);
  // The failure message must carry the bind group's label.
  EXPECT_NE(wrong.error().message.find("qz.Terrain.bg.tile"), std::string::npos) << wrong.error().message;
}

// A null buffer handle is an error naming the bind group and the binding, not an abort.
TEST_F(RasterPipelineTest, TileBindGroupRefusesNullBuffers) {
  const terrain::TerrainPipeline tp = build(true);
  WGPUDevice d = ctx_->device.get();
  auto make = [&] { return std::move(gpu::create_buffer(d, "test-buffer", 16, WGPUBufferUsage_Uniform)).value(); };
  gpu::Buffer tile = make(), slot = make(), mosaic = make();
  // Each pass nulls one binding, numbered in the order the arguments are passed (0 tile, 1 page
  // table, 2 slot, 3 mosaic). For example, missing = 2 passes a null slot and expects "binding 2
  // has no resource".
  for (uint32_t missing = 0; missing < 4; ++missing) {
    auto pick = [&](uint32_t binding, WGPUBuffer b) { return binding == missing ? WGPUBuffer{} : b; };
    // The page table is an explicit null handle only when missing == 1. In the other passes it is
    // std::nullopt, so the page-table binding itself has a resource.
    auto g = terrain::create_tile_bind_group(tp, d, pick(0, tile.get()),
                                             missing == 1 ? std::optional(WGPUBuffer{}) : std::nullopt,
                                             pick(2, slot.get()), pick(3, mosaic.get()));
    ASSERT_FALSE(g) << missing;
    EXPECT_NE(g.error().message.find("qz.Terrain.bg.tile"), std::string::npos) << g.error().message;
    EXPECT_NE(g.error().message.find("binding " + std::to_string(missing) + " has no resource"), std::string::npos)
        << g.error().message;
  }
}

// Flat maps lit from straight above: every drawn pixel is
// palette x mix(0.15, 1, clamp(exposure, 0, 1)), tone-mapped; depth is eye - h x exaggeration.
TEST_F(RasterPipelineTest, FlatMapMatchesTheReference) {
  // The cases cover exposure 0, in-range and above-range values, negative heights, both palettes,
  // and drawing with and without a page table.
  struct Case {
    float exposure, height, exaggeration;
    uint32_t palette;
    bool page_table;
  } cases[] = {{0.0f, 0.0f, 1.0f, 0, false},
               {0.4f, 0.3f, 2.0f, 1, true},
               {1.0f, -0.5f, 1.0f, 0, true},
               {3.0f, 0.2f, 1.5f, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("exposure " + std::to_string(c.exposure) + ", height " + std::to_string(c.height));
    Scene s = flat_scene(c.height);
    // In the globals, sun_exposure[3] is the exposure, spacing_h_exag_pad[2] the height
    // exaggeration, and spacing_h_exag_pad[3] the palette index stored as a float.
    s.globals.sun_exposure[3] = c.exposure;
    s.globals.spacing_h_exag_pad[2] = c.exaggeration;
    s.globals.spacing_h_exag_pad[3] = float(c.palette);
    s.page_table = c.page_table;
    const Image img = draw(true, s);
    ASSERT_EQ(img.color.size(), kSize * kSize * 4u);
    // The palette coordinate is 0.5 + h/2: a height of 0.3 reads 0.65, and -0.5 reads 0.25.
    std::array<float, 3> colour = palette_at(0.5f + c.height / 2.0f, c.palette);
    // The exposure is clamped before the mix: 0.4 gives 0.15 + 0.85 * 0.4 = 0.49, and 3.0 gives
    // 1.0.
    const float light = 0.15f + 0.85f * std::clamp(c.exposure, 0.0f, 1.0f);
    for (float& v : colour) v *= light;
    const auto expected = to_display(colour);
    // Samples every seventh pixel in x and y. Colour may differ by 2 of 255 after to_display;
    // alpha must be fully opaque.
    for (uint32_t y = 0; y < kSize; y += 7)
      for (uint32_t x = 0; x < kSize; x += 7) {
        for (int i = 0; i < 3; ++i) ASSERT_NEAR(img.rgba(x, y)[i], expected[i], 2.0) << x << "," << y;
        ASSERT_EQ(img.rgba(x, y)[3], 255);
        // The normal is stored as n * 0.5 + 0.5, so a straight-up normal reads 0.5 in x and 1.0 in
        // y.
        EXPECT_NEAR(img.nd(x, y)[0], 0.5f, 2e-3f);
        EXPECT_NEAR(img.nd(x, y)[1], 1.0f, 2e-3f);
        // Channel 3 holds the depth. For height 0.3 with exaggeration 2 it is kEye - 0.6.
        EXPECT_NEAR(img.nd(x, y)[3], kEye - c.height * c.exaggeration, 4e-3f);
      }
  }
}

// A quad whose every vertex lies on one skirt ring is lowered by the skirt
// depth when the ring's mask bit is set (minimal: always).
TEST_F(RasterPipelineTest, SkirtVerticesDropOnlyForSetMaskBits) {
  // From the cases, the rings map to mask bits as u < 0 to 1, u > 1 to 2, v < 0 to 4 and v > 1 to
  // 8. A mask without the ring's bit leaves the full variant's quad where it is, and uv inside [0,
  // 1] is never lowered.
  struct Case {
    float u, v;
    uint32_t mask;
    bool full_drops;
  } cases[] = {{-0.5f, 0.5f, 1, true},  {-0.5f, 0.5f, 14, false}, {1.5f, 0.5f, 2, true},
               {1.5f, 0.5f, 1, false}, {0.5f, -0.5f, 4, true},  {0.5f, 1.5f, 8, true},
               {0.5f, 1.5f, 7, false}, {0.5f, 0.5f, 15, false}};
  // The skirt depth goes in _pad_tail[2] and the mask in _pad_tail[3]. A lowered quad therefore
  // ends up kSkirt * kExag = 0.5 deeper.
  constexpr float kSkirt = 0.25f, kExag = 2.0f;
  for (bool full : {true, false}) {
    auto depth_at_centre = [&](float u, float v, uint32_t mask) {
      Scene s = flat_scene(0.1f);
      s.globals.spacing_h_exag_pad[2] = kExag;
      s.globals._pad_tail[2] = kSkirt;
      s.globals._pad_tail[3] = float(mask);
      // Every vertex gets the same uv, so the whole quad lies on a single ring, or on none.
      for (TerrainVertex& vert : s.vertices) vert.uv[0] = u, vert.uv[1] = v;
      const Image img = draw(full, s);
      // An image without a normal-depth target reads as 0, so the differences below then come out
      // at 0.
      return img.normal_depth.empty() ? 0.0f : img.nd(kSize / 2, kSize / 2)[3];
    };
    // The reference depth is taken with uv inside the tile and an empty mask, so no vertex is
    // lowered.
    const float inner = depth_at_centre(0.5f, 0.5f, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(full ? "full" : "minimal") + " uv " + std::to_string(c.u) + "," +
                   std::to_string(c.v) + " mask " + std::to_string(c.mask));
      const bool on_ring = c.u < 0 || c.u > 1 || c.v < 0 || c.v > 1;
      // The minimal variant lowers any quad on a ring and ignores the mask.
      const bool drops = full ? c.full_drops : on_ring;
      // Depth is the eye height minus the surface height, so a lowered surface makes the depth
      // grow by 0.5.
      EXPECT_NEAR(depth_at_centre(c.u, c.v, c.mask) - inner, drops ? kSkirt * kExag : 0.0f, 4e-3f);
    }
  }
}

// Reflection pass: a plane x = 0 keeps one half, the other half is discarded.
TEST_F(RasterPipelineTest, ReflectionPassDiscardsBelowThePlane) {
  // Reflections off (enable 0) draw both halves. Enable 2 with a plane normal of +x keeps the
  // right half, and with -x keeps the left half.
  struct Case {
    uint32_t enable;
    float normal_x;
    bool left_drawn, right_drawn;
  } cases[] = {{0, 1.0f, true, true}, {2, 1.0f, false, true}, {2, -1.0f, true, false}};
  for (const Case& c : cases) {
    Scene s = flat_scene(0.0f);
    s.reflection.enable_reflections = c.enable;
    s.reflection.reflection_plane.plane_equation[0] = c.normal_x;
    const Image img = draw(true, s);
    ASSERT_FALSE(img.color.empty());
    // A pixel that was drawn has alpha 255 and a discarded one 0. Columns 5 and kSize - 5 are
    // checked on every fifteenth row from row 2.
    for (uint32_t y = 2; y < kSize; y += 15) {
      EXPECT_EQ(img.rgba(5, y)[3], c.left_drawn ? 255 : 0) << "enable " << c.enable;
      EXPECT_EQ(img.rgba(kSize - 5, y)[3], c.right_drawn ? 255 : 0) << "enable " << c.enable;
    }
  }
}

// Main pass with reflections: identity reflection matrices put world (x, 0, z)
// at reflection uv (x/2 + 1/2, 1/2); the white reflection texel, the debug
// views and the out-of-view fallback are each checked at two pixels.
TEST_F(RasterPipelineTest, ReflectionMainPassFollowsTheReference) {
  using Rgb = std::array<float, 3>;
  // The linear colour of the unreflected flat map at height 0, expected wherever the reflection
  // adds nothing.
  const Rgb lit = palette_at(0.5f, 0);
  // Maps a pixel's world x to reflection u. For example, pixel_x = -1 gives 0 and pixel_x = 0
  // gives 0.5.
  auto uv_x = [](uint32_t px) { return pixel_x(px) * 0.5f + 0.5f; };
  struct Case {
    const char* name;
    uint32_t debug, kernel;
    float intensity, x_scale, plane_w;
    std::function<Rgb(uint32_t)> expected;  // linear colour at pixel column x
  } cases[] = {
      {"mix at full intensity", 0, 0, 1.0f, 1.0f, 0.0f, [](uint32_t) { return Rgb{1, 1, 1}; }},
      {"mix at zero intensity", 0, 0, 0.0f, 1.0f, 0.0f, [&](uint32_t) { return lit; }},
      {"debug uv", 1, 0, 1.0f, 1.0f, 0.0f, [&](uint32_t x) { return Rgb{uv_x(x), 0.5f, 0}; }},
      {"debug intensity", 2, 0, 0.5f, 1.0f, 0.0f, [](uint32_t) { return Rgb{0.5f, 0.5f, 0.5f}; }},
      {"debug distance", 3, 0, 1.0f, 1.0f, -0.5f, [](uint32_t) { return Rgb{0.25f, 0, 0.75f}; }},
      {"debug blur kernel", 4, 9, 1.0f, 1.0f, 0.0f, [](uint32_t) { return Rgb{1, 0, 0}; }},
      {"outside the reflection view", 1, 0, 1.0f, 3.0f, 0.0f,
       [&](uint32_t x) { return std::abs(pixel_x(x)) > 1.0f / 3.0f ? lit : Rgb{1.5f * pixel_x(x) + 0.5f, 0.5f, 0}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s = flat_scene(0.0f);
    PlanarReflectionUniforms& r = s.reflection;
    r.enable_reflections = 1;
    const float plane[4] = {0, 1, 0, c.plane_w};
    std::copy(plane, plane + 4, r.reflection_plane.plane_equation);
    // Indices 0, 5, 10 and 15 are the diagonal of a flattened 4x4 matrix, which makes both the
    // view and the projection identity matrices.
    for (int i = 0; i < 4; ++i) r.reflection_plane.reflection_view[i * 5] = r.reflection_plane.reflection_projection[i * 5] = 1;
    // Scales only x in the projection, which the out-of-view case uses.
    r.reflection_plane.reflection_projection[0] = c.x_scale;
    r.reflection_intensity = c.intensity;
    r.fresnel_power = 0.0f;  // fresnel 1 off the normal
    r.blur_kernel_size = c.kernel;
    r.max_blur_radius = 1.0f;
    r.reflection_resolution = 64.0f;
    r.distance_fade_start = 0.0f;
    r.distance_fade_end = 2.0f;
    r.debug_mode = c.debug;
    const float camera[4] = {10, 1, 0, 1};
    std::copy(camera, camera + 4, r.camera_position);
    const Image img = draw(true, s);
    ASSERT_FALSE(img.color.empty());
    // One column near the left edge and one just right of the centre.
    for (uint32_t x : {5u, kSize / 2 + 3}) {
      const auto expected = to_display(c.expected(x));
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(img.rgba(x, kSize / 2)[i], expected[i], 2.0) << "x " << x;
    }
  }
}

// The tile slot picks the height texel of its mosaic cell.
TEST_F(RasterPipelineTest, TileSlotSelectsItsMosaicCell) {
  // The 2x2 map holds heights 0.1, 0.2, 0.3 and 0.4 row by row, and the mosaic has tiles_x columns
  // and 2 rows. With tiles_x 2, slot 3 is cell (1, 1) and reads 0.4, slot 2 is (0, 1) and reads
  // 0.3, and slot 1 is (1, 0) and reads 0.2. With tiles_x 0 there is one column, so slot 1 falls
  // on row 1 and reads 0.3.
  struct Case {
    uint32_t tiles_x, slot;
    float height;
  } cases[] = {{2, 3, 0.4f}, {2, 2, 0.3f}, {2, 1, 0.2f}, {0, 1, 0.3f}};  // tiles_x 0 counts as one column
  for (const Case& c : cases) {
    Scene s = flat_scene(0.0f, 16);
    s.map_w = s.map_h = 2;
    s.heights = {0.1f, 0.2f, 0.3f, 0.4f};
    s.mosaic = {0.5f, 0.5f, c.tiles_x, 2};
    s.slot = c.slot;
    const Image img = draw(true, s);
    ASSERT_FALSE(img.normal_depth.empty());
    // The pixel 8 up and 8 left of the centre must show the selected cell's height as depth kEye -
    // height.
    EXPECT_NEAR(img.nd(kSize / 2 - 8, kSize / 2 - 8)[3], kEye - c.height, 4e-3f)
        << "tiles_x " << c.tiles_x << " slot " << c.slot;
  }
}

// A 1x1 height map is a placeholder: the full shader adds the analytic relief
// and takes its normal from it; the minimal shader adds the relief to any map
// and lights with 0.5 + 0.5 N.L from the height texture's own normal.
TEST_F(RasterPipelineTest, AnalyticReliefAndLightingMatchTheReference) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "full, 1x1 map" : "minimal, flat 4x4 map");
    constexpr float kBase = 0.1f;
    Scene s = flat_scene(kBase, 32);
    // The full variant gets the 1x1 placeholder map. The minimal variant keeps the flat 4x4 map,
    // because it adds the relief to any map.
    if (full) s.heights = {kBase}, s.map_w = s.map_h = 1;
    const float sun[3] = {0.3f, 1.0f, 0.2f};
    std::copy(sun, sun + 3, s.globals.sun_exposure);
    const Image img = draw(full, s);
    ASSERT_FALSE(img.color.empty());
    // The sun direction is not normalised, so N.L is divided by its length here.
    const float len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (uint32_t y = 3; y < kSize; y += 6)
      for (uint32_t x = 3; x < kSize; x += 6) {
        const float px = pixel_x(x), pz = pixel_z(y);
        const float h = kBase + analytic_height(px, pz);
        float nx = 0, nz = 0;
        // The minimal variant lights with its height texture's normal, which on a flat map is
        // straight up, so nx and nz stay 0.
        if (full) {  // central differences one spacing apart (texel 1)
          nx = -(analytic_height(px + 1, pz) - analytic_height(px - 1, pz)) / 2;
          nz = -(analytic_height(px, pz + 1) - analytic_height(px, pz - 1)) / 2;
        }
        const float nlen = std::sqrt(nx * nx + 1 + nz * nz);
        const float ndotl = (nx * sun[0] + sun[1] + nz * sun[2]) / (nlen * len);
        // The full variant maps N.L from [0, 1] onto [0.15, 1]. The minimal variant uses 0.5 + 0.5
        // max(N.L, 0), so a surface facing away still gets half the light.
        const float light = full ? 0.15f + 0.85f * std::clamp(ndotl, 0.0f, 1.0f) : 0.5f + 0.5f * std::max(ndotl, 0.0f);
        // The relief can push 0.5 + h/2 outside [0, 1], so the palette coordinate is clamped.
        std::array<float, 3> colour = palette_at(std::clamp(0.5f + h / 2, 0.0f, 1.0f), 0);
        for (float& v : colour) v *= light;
        const auto expected = to_display(colour);
        for (int i = 0; i < 3; ++i) ASSERT_NEAR(img.rgba(x, y)[i], expected[i], 3.0) << x << "," << y;
        ASSERT_NEAR(img.nd(x, y)[3], kEye - h, 5e-3f) << x << "," << y;
        // Channel 0 must hold the x of the normalised reference normal, encoded as nx * 0.5 + 0.5.
        ASSERT_NEAR(img.nd(x, y)[0], nx / nlen * 0.5f + 0.5f, 3e-3f) << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace mervane
