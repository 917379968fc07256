// GPU checks of the vector renderers that Python cannot reach.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../gpu/gpu_fixture.hpp"
#include "vector/offscreen.hpp"
#include "vector/programs.hpp"
#include "vector/readback.hpp"
#include "vector/renderers.hpp"
#include "vector/weighted_oit.hpp"

using namespace mervane;

namespace {

// The empty subclass gives these tests their own suite name on the shared GPU fixture. device(),
// queue(), texture(), cache() and ctx_ come from GpuTest.
class VectorGpu : public gpu_test::GpuTest {};

}  // namespace

TEST_F(VectorGpu, AllVectorShadersCompile) {
  // Each module is compiled as the renderers assemble it: its chunks, then its own text.
  const std::pair<const char*, std::string> cases[] = {
      {"vector/line_aa.wgsl", vector::line_program()},
      {"vector/point_instanced.wgsl", vector::point_program()},
      {"vector/oit.compose.wgsl", vector::oit_resolve_program("vector/oit.compose.wgsl")}};
  for (const auto& [name, source] : cases) {
    // An empty assembled source fails here, before the compile step.
    ASSERT_FALSE(source.empty()) << name;
    auto module = gpu::create_shader_module(device(), name, source);
    EXPECT_TRUE(module) << name << ": " << (module ? "" : module.error().message);
  }
}

TEST_F(VectorGpu, PickReadbackDropsRowPadding) {
  const uint32_t w = 65, h = 3;  // 260 bytes per row, staged 512 apart
  std::vector<uint32_t> ids(w * h);
  // Ids start at 1000 and go up by one per texel, so any leftover padding or shifted row shows up
  // as a mismatch.
  for (uint32_t i = 0; i < ids.size(); ++i) ids[i] = 1000 + i;
  gpu::Texture tex = texture(WGPUTextureFormat_R32Uint, w, h);
  // The upload uses tight 260-byte rows, so only the readback has to remove padding.
  ASSERT_TRUE(gpu::write_texture_2d(device(), queue(), tex.get(), ids.data(), ids.size() * 4, w * 4, w, h));
  auto read = vector::read_r32uint_texture(device(), queue(), tex.get(), w, h,
                                           {"test.copy", "test.read", "test cancelled"});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, ids);
}

TEST_F(VectorGpu, GpuFailureInsideACallIsARenderError) {
  vector::VectorRequest req;  // 0 x 0: the targets cannot be made
  req.points.push_back({0.0f, 0.0f, {}});
  req.points.back().style.point_size = 1.0f;
  const vector::CallLabels labels{"test.final", "test.pick", "test.encoder", "test.compose", "test.pick_pass",
                                  {"test.copy", "test.read", "map cancelled"},
                                  {"test.copy_pick", "test.read_pick", "pick cancelled"}};
  auto out = vector::render_vectors(*ctx_, req, labels);
  ASSERT_FALSE(out);
  // rfind with position 0 only matches at the very start, so this checks the prefix.
  EXPECT_EQ(out.error().rfind("Render error: ", 0), 0u) << out.error();
  // A width of 0 gives a value (the refusal), and a width of 1 gives none.
  EXPECT_TRUE(vector::check_target_size(device(), 0, 4).has_value());
  EXPECT_FALSE(vector::check_target_size(device(), 1, 4).has_value());
}

TEST_F(VectorGpu, DrawsToldOfAZeroSizeViewportDrawNothing) {
  // A point and a line that cover the target, drawn into 16 x 16 targets by draws
  // given a 0 x 0 viewport: the image stays the opaque black clear, the pick map 0.
  const uint32_t w = 16, h = 16;
  std::vector<vector::PointDef> points(1);
  // A single default point at the origin, given a size and a white fill.
  points[0].style = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 1.5f};
  const std::vector<vector::LineDef> lines = {
      {{{-1.0f, 0.0f}, {1.0f, 0.0f}}, {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0.5f, 4.0f}}};
  auto set = vector::create_vector_renderers(cache(), queue(), points, lines);
  ASSERT_TRUE(set) << set.error().message();
  auto oit = vector::WeightedOit::create(cache(), w, h, WGPUTextureFormat_RGBA8UnormSrgb);
  ASSERT_TRUE(oit) << oit.error().message;
  auto image = vector::create_color_target(device(), "test.image", w, h);
  auto pick = vector::create_pick_target(device(), "test.pick", w, h);
  ASSERT_TRUE(image && pick);
  auto encoder = gpu::create_command_encoder(device(), "test.encoder");
  ASSERT_TRUE(encoder);
  {
    gpu::RenderPassEncoder pass = oit->begin_accumulation(encoder->get());
    vector::draw_vectors_oit(*set, pass.get(), 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
  }
  {
    gpu::RenderPassEncoder pass =
        vector::begin_cleared_pass(encoder->get(), "test.compose", image->view.get(), {0.0, 0.0, 0.0, 1.0});
    oit->compose(pass.get());
    wgpuRenderPassEncoderEnd(pass.get());
  }
  {
    gpu::RenderPassEncoder pass =
        vector::begin_cleared_pass(encoder->get(), "test.pick_pass", pick->view.get(), {0.0, 0.0, 0.0, 0.0});
    vector::draw_vectors_pick(*set, pass.get(), 0, 0, 1);
    wgpuRenderPassEncoderEnd(pass.get());
  }
  ASSERT_TRUE(gpu::submit(device(), queue(), std::move(*encoder)));
  auto pixels = vector::read_rgba8_texture(device(), queue(), image->texture.get(), w, h,
                                           {"test.copy", "test.read", "test cancelled"});
  ASSERT_TRUE(pixels) << pixels.error();
  // Every texel has to be exactly (0, 0, 0, 255), not just close to it.
  for (size_t i = 0; i < pixels->size(); i += 4)
    ASSERT_EQ(std::vector<uint8_t>(pixels->begin() + i, pixels->begin() + i + 4), (std::vector<uint8_t>{0, 0, 0, 255}))
        << "texel " << i / 4;
  auto ids = vector::read_r32uint_texture(device(), queue(), pick->texture.get(), w, h,
                                          {"test.copy", "test.read", "test cancelled"});
  ASSERT_TRUE(ids) << ids.error();
  // The pick map is cleared to 0, and with nothing drawn every id stays 0.
  EXPECT_EQ(*ids, std::vector<uint32_t>(w * h, 0u));
}
