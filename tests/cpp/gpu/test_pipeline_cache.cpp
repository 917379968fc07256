// The per-device pipeline cache: one object per key, never one of another
// device, failures never kept, safe to share between threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gpu/pipeline_cache.hpp"
#include "gpu_fixture.hpp"

using namespace mervane;
using mervane::gpu_test::GpuTest;

namespace {

// One module holds the vertex, fragment and compute entries, so a single cached module serves both
// the render keys and the compute keys.
constexpr const char* kWgsl = R"(
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  return vec4<f32>(f32(i & 1u), f32(i >> 1u), 0.0, 1.0);
}
@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(1.0, 0.5, 0.25, 1.0); }
@compute @workgroup_size(1) fn main() {}
)";

// The objects a small pipeline needs, all taken from one cache.
struct Parts {
  gpu::ShaderModule module;
  gpu::BindGroupLayout group;
  gpu::PipelineLayout layout;
};

// Asks the cache for a module, a one-entry uniform bind group layout and a pipeline layout over
// it. Because each key yields one object, a second call on the same cache returns the same
// handles, which the first test checks through the layout.
Parts parts_of(gpu::PipelineCache& cache) {
  Parts p;
  auto module = cache.shader_module({"test.shader", kWgsl});
  EXPECT_TRUE(module) << module.error().message;
  auto group = cache.bind_group_layout(
      {"test.group",
       {{.binding = 0, .visibility = WGPUShaderStage_Fragment, .buffer = WGPUBufferBindingType_Uniform}}});
  EXPECT_TRUE(group) << group.error().message;
  auto layout = cache.pipeline_layout({"test.layout", {group->get()}});
  EXPECT_TRUE(layout) << layout.error().message;
  p.module = std::move(module).value();
  p.group = std::move(group).value();
  p.layout = std::move(layout).value();
  return p;
}

// The key holds the raw handles of `p` and one RGBA8 target; the cache checks that each handle was
// made by itself.
gpu::RenderPipelineKey pipeline_key(const Parts& p) {
  return {.label = "test.pipeline",
          .layout = p.layout.get(),
          .vertex_module = p.module.get(),
          .fragment_module = p.module.get(),
          .targets = {{.format = WGPUTextureFormat_RGBA8Unorm}}};
}

// Each test gets its own PipelineCache on a clone of the context device, so nothing one test
// caches is seen by another.
class PipelineCacheTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // After a skip ctx_ is null, so the cache must not be built and cache_ stays empty.
    if (IsSkipped()) return;
    cache_.emplace(ctx_->device.clone());
  }
  std::optional<gpu::PipelineCache> cache_;
};

}  // namespace

// Equal keys give one handle. Each listed field, changed alone, must give a new sampler, and that
// sampler is then cached under its own key. The same holds for render pipelines with cull_mode,
// and a second parts_of returns the same layout.
TEST_F(PipelineCacheTest, EqualKeysShareOneObjectAndEveryFieldTellsKeysApart) {
  const gpu::SamplerKey base{.label = "test.sampler"};
  auto first = cache_->sampler(base);
  ASSERT_TRUE(first) << first.error().message;
  auto again = cache_->sampler(base);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());

  struct Case {
    const char* field;
    void (*change)(gpu::SamplerKey&);
  };
  // Each case changes a single field from the base key, so a cache that ignored that field when
  // comparing keys would hand back the first sampler.
  const Case cases[] = {
      {"label", [](gpu::SamplerKey& k) { k.label = "test.sampler.2"; }},
      {"address_u", [](gpu::SamplerKey& k) { k.address_u = WGPUAddressMode_Repeat; }},
      {"address_w", [](gpu::SamplerKey& k) { k.address_w = WGPUAddressMode_MirrorRepeat; }},
      {"mag_filter", [](gpu::SamplerKey& k) { k.mag_filter = WGPUFilterMode_Linear; }},
      {"mipmap_filter", [](gpu::SamplerKey& k) { k.mipmap_filter = WGPUMipmapFilterMode_Linear; }},
      {"lod_max", [](gpu::SamplerKey& k) { k.lod_max = 4.0f; }},
      {"compare", [](gpu::SamplerKey& k) { k.compare = WGPUCompareFunction_LessEqual; }},
  };
  for (const Case& c : cases) {
    gpu::SamplerKey key = base;
    c.change(key);
    auto other = cache_->sampler(key);
    ASSERT_TRUE(other) << c.field << ": " << other.error().message;
    EXPECT_NE(other->get(), first->get()) << c.field;
    EXPECT_EQ(cache_->sampler(key)->get(), other->get()) << c.field;
  }

  Parts p = parts_of(*cache_);
  auto pipeline = cache_->render_pipeline(pipeline_key(p));
  ASSERT_TRUE(pipeline) << pipeline.error().message;
  EXPECT_EQ(cache_->render_pipeline(pipeline_key(p))->get(), pipeline->get());
  gpu::RenderPipelineKey culled = pipeline_key(p);
  culled.cull_mode = WGPUCullMode_Back;
  EXPECT_NE(cache_->render_pipeline(culled)->get(), pipeline->get());
  EXPECT_EQ(parts_of(*cache_).layout.get(), p.layout.get());
}

// A second device on the same adapter gets its own cache. Equal keys never share objects across
// the two caches, and a key naming the other cache's handles fails with a message that says which
// handle was not made by this cache.
TEST_F(PipelineCacheTest, NeverHandsOutOrAcceptsAnObjectOfAnotherDevice) {
  WGPULimits limits = gpu::device_limits(device());
  // The first device's limits are requested so that the second device accepts the same objects.
  auto second = gpu::request_device(ctx_->adapter.get(), {.label = "second-device", .limits = &limits});
  ASSERT_TRUE(second) << second.error().message;
  gpu::PipelineCache other(std::move(second).value());

  Parts mine = parts_of(*cache_);
  Parts theirs = parts_of(other);
  EXPECT_NE(mine.module.get(), theirs.module.get());
  EXPECT_NE(mine.group.get(), theirs.group.get());
  EXPECT_NE(mine.layout.get(), theirs.layout.get());
  const gpu::SamplerKey sampler{.label = "test.sampler"};
  EXPECT_NE(cache_->sampler(sampler)->get(), other.sampler(sampler)->get());

  // A key naming this device's objects is refused by the other cache, and
  // the other way round; each cache builds from its own objects.
  const uint64_t uncaptured = gpu::uncaptured_error_count();
  auto foreign = other.render_pipeline(pipeline_key(mine));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message,
            "failed to create render pipeline \"test.pipeline\": its pipeline layout was not made by this "
            "device's cache");
  gpu::RenderPipelineKey mixed = pipeline_key(theirs);
  // Only the fragment module is foreign here, so the check must cover each handle in the key, not
  // just the layout.
  mixed.fragment_module = mine.module.get();
  auto half = other.render_pipeline(mixed);
  ASSERT_FALSE(half);
  EXPECT_NE(half.error().message.find("its fragment shader module was not made"), std::string::npos);
  // Foreign handles are also refused when they appear inside a pipeline layout key.
  auto layout = other.pipeline_layout({"test.layout.foreign", {mine.group.get()}});
  ASSERT_FALSE(layout);
  EXPECT_NE(layout.error().message.find("a bind group layout was not made"), std::string::npos);
  // The reverse direction: the first cache gets the second cache's layout.
  auto compute = cache_->compute_pipeline({.label = "test.compute", .layout = theirs.layout.get(),
                                           .module = mine.module.get()});
  ASSERT_FALSE(compute);
  EXPECT_NE(compute.error().message.find("its pipeline layout was not made"), std::string::npos);
  // None of the refusals reach the uncaptured error handler.
  EXPECT_EQ(gpu::uncaptured_error_count(), uncaptured);

  // Each cache still builds the same key from its own parts, and the two pipelines are different
  // objects.
  auto own = other.render_pipeline(pipeline_key(theirs));
  ASSERT_TRUE(own) << own.error().message;
  auto here = cache_->render_pipeline(pipeline_key(mine));
  ASSERT_TRUE(here) << here.error().message;
  EXPECT_NE(own->get(), here->get());
}

// A broken shader, a pipeline whose fragment entry does not exist, and a sampler with lod_min
// above lod_max are each requested twice. Both attempts must fail with the labelled message, so no
// failure is kept in the cache, and none escapes as an uncaptured error.
TEST_F(PipelineCacheTest, FailedCreationIsReportedEveryTimeAndNeverCached) {
  const uint64_t uncaptured = gpu::uncaptured_error_count();
  Parts p = parts_of(*cache_);
  gpu::RenderPipelineKey missing_entry = pipeline_key(p);
  missing_entry.label = "test.no-entry";
  missing_entry.fragment_entry = "no_such_entry";
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto broken = cache_->shader_module({"test.broken", "fn main( {"});
    ASSERT_FALSE(broken) << "attempt " << attempt;
    EXPECT_EQ(broken.error().message.rfind("failed to create shader module \"test.broken\": ", 0), 0u);

    auto pipeline = cache_->render_pipeline(missing_entry);
    ASSERT_FALSE(pipeline) << "attempt " << attempt;
    EXPECT_EQ(pipeline.error().message.rfind("failed to create render pipeline \"test.no-entry\": ", 0), 0u)
        << pipeline.error().message;

    // An lod_min of 8 above an lod_max of 2 is invalid for a WebGPU sampler.
    gpu::SamplerKey bad_lod{.label = "test.bad-lod", .lod_min = 8.0f, .lod_max = 2.0f};
    auto sampler = cache_->sampler(bad_lod);
    ASSERT_FALSE(sampler) << "attempt " << attempt;
    EXPECT_EQ(sampler.error().message.rfind("failed to create sampler \"test.bad-lod\": ", 0), 0u);
  }
  EXPECT_EQ(gpu::uncaptured_error_count(), uncaptured);
}

// Eight threads ask at once for the same render and compute keys. Each must succeed, and all must
// get one handle per key, so concurrent first requests for a key end up with a single cached
// object.
TEST_F(PipelineCacheTest, ThreadsAskingForOneKeyAllGetTheSameObject) {
  Parts p = parts_of(*cache_);
  constexpr int kThreads = 8;
  std::vector<WGPURenderPipeline> pipelines(kThreads);
  std::vector<WGPUComputePipeline> computes(kThreads);
  // The vectors are sized before the threads start, and each thread writes only its own slot, so
  // the results are read without locking after join.
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto r = cache_->render_pipeline(pipeline_key(p));
      auto c = cache_->compute_pipeline({.label = "test.compute", .layout = p.layout.get(), .module = p.module.get()});
      if (!r) errors[i] = r.error().message;
      else if (!c) errors[i] = c.error().message;
      else {
        pipelines[i] = r->get();
        computes[i] = c->get();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(errors[i], "") << "thread " << i;
    EXPECT_EQ(pipelines[i], pipelines[0]) << "thread " << i;
    EXPECT_EQ(computes[i], computes[0]) << "thread " << i;
  }
}

// One compute shader uses a binding of every kind a LayoutEntry can describe. The matching entries
// must build a pipeline, and a layout that disagrees with the shader must fail at pipeline
// creation.
TEST_F(PipelineCacheTest, LayoutEntriesOfEveryKindMatchTheShaderThatUsesThem) {
  constexpr const char* kBindings = R"(
@group(0) @binding(0) var cube: texture_cube<f32>;
@group(0) @binding(1) var linear: sampler;
@group(0) @binding(2) var shadow: sampler_comparison;
@group(0) @binding(3) var depth: texture_depth_2d;
@group(0) @binding(4) var written: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(5) var<storage, read> data: array<u32>;
@group(0) @binding(6) var samples: texture_multisampled_2d<f32>;
@compute @workgroup_size(1) fn main() {
  let c = textureSampleLevel(cube, linear, vec3<f32>(1.0, 0.0, 0.0), 0.0);
  let d = textureSampleCompareLevel(depth, shadow, vec2<f32>(0.5), 0.5);
  let m = textureLoad(samples, vec2<i32>(0), 0);
  textureStore(written, vec2<i32>(0), c * d + m + vec4<f32>(f32(data[0])));
}
)";
  constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
  // The entries mirror the shader: a filtering sampler for the cube, a comparison sampler for the
  // depth texture, read-only storage for var<storage, read>, and an unfilterable sample type,
  // which WebGPU requires for a multisampled texture.
  std::vector<gpu::LayoutEntry> entries{
      {.binding = 0, .visibility = kCompute, .texture = WGPUTextureSampleType_Float,
       .view_dimension = WGPUTextureViewDimension_Cube},
      {.binding = 1, .visibility = kCompute, .sampler = WGPUSamplerBindingType_Filtering},
      {.binding = 2, .visibility = kCompute, .sampler = WGPUSamplerBindingType_Comparison},
      {.binding = 3, .visibility = kCompute, .texture = WGPUTextureSampleType_Depth},
      {.binding = 4, .visibility = kCompute, .storage_access = WGPUStorageTextureAccess_WriteOnly,
       .storage_format = WGPUTextureFormat_RGBA8Unorm},
      {.binding = 5, .visibility = kCompute, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
      {.binding = 6, .visibility = kCompute, .texture = WGPUTextureSampleType_UnfilterableFloat,
       .multisampled = true},
  };
  auto module = cache_->shader_module({"test.bindings", kBindings});
  ASSERT_TRUE(module) << module.error().message;
  // The group, the layout and the pipeline all take `label`, and the refused pipeline's message
  // quotes it.
  auto build = [&](const char* label, const std::vector<gpu::LayoutEntry>& layout_entries) {
    auto group = cache_->bind_group_layout({label, layout_entries});
    EXPECT_TRUE(group) << group.error().message;
    auto layout = cache_->pipeline_layout({label, {group->get()}});
    EXPECT_TRUE(layout) << layout.error().message;
    return cache_->compute_pipeline({.label = label, .layout = layout->get(), .module = module->get()});
  };
  auto pipeline = build("test.every-kind", entries);
  EXPECT_TRUE(pipeline) << pipeline.error().message;

  // The view dimension reaches the layout: a 2-D entry for the cube is refused.
  entries[0].view_dimension = WGPUTextureViewDimension_2D;
  auto mismatched = build("test.flat-cube", entries);
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().message.rfind("failed to create compute pipeline \"test.flat-cube\": ", 0), 0u);
}
