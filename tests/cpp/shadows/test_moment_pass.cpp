// Cascaded shadow resources and the moment pass on the GPU.
#include <gtest/gtest.h>

#include <cmath>

#include "../gpu/gpu_fixture.hpp"
#include "core/readback.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "shadows/csm_renderer.hpp"
#include "shadows/moment_pass.hpp"

namespace mervane::shadows {
namespace {

// Helpers run on the device, queue and cache from gpu_test::GpuTest. Each call of moments builds
// its own textures, pass and encoder, so cases share no GPU state.
class MomentPassTest : public gpu_test::GpuTest {
 protected:
  // Moments of a 16 x 16 depth layer cleared to `depth`, read back at texel (0, 0).
  std::array<float, 4> moments(float depth, uint32_t technique, float positive_exp) {
    // Sixteen is both the texture side and the size handed to execute_moment_pass, so the two must
    // change together.
    constexpr uint32_t kSize = 16;
    // The layer is a render attachment so a pass can clear it, and a texture binding so the moment
    // pass can read it.
    auto depth_tex = gpu::create_texture(device(), {.label = "test.depth", .width = kSize, .height = kSize,
                                                    .format = WGPUTextureFormat_Depth32Float,
                                                    .usage = WGPUTextureUsage_RenderAttachment |
                                                             WGPUTextureUsage_TextureBinding});
    // Storage binding lets the moment pass write it; copy source lets read_hdr_texture copy it
    // back.
    auto moment_tex = gpu::create_texture(device(), {.label = "test.moments", .width = kSize, .height = kSize,
                                                     .format = WGPUTextureFormat_RGBA16Float,
                                                     .usage = WGPUTextureUsage_StorageBinding |
                                                              WGPUTextureUsage_CopySrc});
    // ASSERT macros return void and cannot be used in a function that returns an array, so
    // failures here are recorded with EXPECT and the function keeps going.
    EXPECT_TRUE(depth_tex && moment_tex);
    // The default view is the clear attachment, while bindings 0 and 1 get the 2D-array views.
    auto clear_view = gpu::create_view(depth_tex->get(), "test.depth.clear");
    auto depth_view = gpu::create_view(depth_tex->get(), "test.depth.array",
                                       {.dimension = WGPUTextureViewDimension_2DArray});
    auto moment_view = gpu::create_view(moment_tex->get(), "test.moments.array",
                                        {.dimension = WGPUTextureViewDimension_2DArray});
    auto pass = create_moment_pass(cache());
    EXPECT_TRUE(pass) << (pass ? "" : pass.error());
    const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, depth_view->get()),
                                          gpu::view_binding(1, moment_view->get()),
                                          gpu::buffer_binding(2, pass->params.get())};
    // The bind group must be stored on the pass before execution;
    // ExecutingWithoutABindGroupIsRefused shows the call failing otherwise.
    pass->bind_group = std::move(gpu::create_bind_group(device(), "moment_gen_bind_group", pass->layout.get(),
                                                        entries))
                           .value();

    auto encoder = gpu::create_command_encoder(device(), "test.encoder");
    // A render pass with only a depth attachment, cleared to `depth` and stored, and no draws,
    // leaves the whole layer at `depth` once it ends.
    WGPURenderPassDepthStencilAttachment att{};
    att.view = clear_view->get();
    att.depthLoadOp = WGPULoadOp_Clear;
    att.depthStoreOp = WGPUStoreOp_Store;
    att.depthClearValue = depth;
    WGPURenderPassDescriptor desc{};
    desc.depthStencilAttachment = &att;
    // Recorded on the same encoder before the moment pass, so the clear lands before the read.
    wgpuRenderPassEncoderEnd(gpu::RenderPassEncoder(wgpuCommandEncoderBeginRenderPass(encoder->get(), &desc)).get());
    auto ok = execute_moment_pass(*pass, queue(), encoder->get(), technique, 1, kSize, positive_exp, 5.0f);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(gpu::submit(device(), queue(), std::move(encoder).value()));
    // Texels come back as floats in RGBA order, so indices 0 to 3 are the channels of texel (0,
    // 0).
    auto texels = read_hdr_texture(device(), queue(), moment_tex->get(), kSize, kSize);
    EXPECT_TRUE(texels) << (texels ? "" : texels.error());
    return {(*texels)[0], (*texels)[1], (*texels)[2], (*texels)[3]};
  }
};

TEST_F(MomentPassTest, WritesTheMomentsOfEachTechnique) {
  // Techniques 1 and 3 expect the same two moments, d and d^2. Technique 5 expects four, d to d^4:
  // 0.5, 0.25, 0.125 and 0.0625 at d = 0.5.
  struct Case {
    uint32_t technique;
    float depth;
    std::array<float, 4> expected;
  } cases[] = {{3, 0.5f, {0.5f, 0.25f, 0.0f, 0.0f}},
               {1, 0.5f, {0.5f, 0.25f, 0.0f, 0.0f}},  // anything else is VSM
               {5, 0.5f, {0.5f, 0.25f, 0.125f, 0.0625f}}};
  for (const Case& c : cases) {
    const auto m = moments(c.depth, c.technique, 40.0f);
    // All expected values are powers of two, which RGBA16Float holds exactly.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(m[i], c.expected[i], 1e-3) << c.technique << " " << i;
  }
}

TEST_F(MomentPassTest, EvsmMomentsStayFiniteInHalfFloats) {
  // An exponent of 40 would give exp(40) at depth 1; it is clamped so p and p^2 fit.
  const auto m = moments(1.0f, 4, 40.0f);
  for (float v : m) EXPECT_TRUE(std::isfinite(v)) << v;
  // At depth 1 the first channel is exp of the clamped exponent rather than exp(40), and the third
  // is -exp(-5) from the 5.0f that moments passes.
  EXPECT_NEAR(m[0], std::exp(kMaxEvsmPositiveExponent), 0.5f);
  EXPECT_NEAR(m[2], -std::exp(-5.0f), 1e-4);
}

// A freshly created pass has no bind group, and the exact refusal message is checked.
TEST_F(MomentPassTest, ExecutingWithoutABindGroupIsRefused) {
  auto pass = create_moment_pass(cache());
  ASSERT_TRUE(pass);
  auto encoder = gpu::create_command_encoder(device(), "test.encoder");
  auto r = execute_moment_pass(*pass, queue(), encoder->get(), 3, 1, 16, 40.0f, 5.0f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Bind group must be prepared before execution");
}

// A cascade_count of 3 sizes the view list, the array layers of shadow_maps and the uniform count
// alike. technique_params[2] is not set here, yet must come out as 0.0005f.
TEST_F(MomentPassTest, CsmResourcesFollowTheirConfig) {
  CsmConfig config;
  config.cascade_count = 3;
  config.shadow_map_size = 512;
  auto with_moments = create_csm_resources(cache(), config);
  ASSERT_TRUE(with_moments) << with_moments.error();
  EXPECT_EQ(with_moments->cascade_views.size(), 3u);
  EXPECT_TRUE(with_moments->moment_maps);
  EXPECT_EQ(wgpuTextureGetDepthOrArrayLayers(with_moments->shadow_maps.get()), 3u);
  EXPECT_EQ(with_moments->uniforms.cascade_count, 3u);
  EXPECT_EQ(with_moments->uniforms.technique_params[2], 0.0005f);
  // Only enable_evsm changes between the two calls, and moment_maps disappears with it.
  config.enable_evsm = false;
  auto without = create_csm_resources(cache(), config);
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->moment_maps);
}

}  // namespace
}  // namespace mervane::shadows
