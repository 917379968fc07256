// The WGSL shading library: program assembly, and a compute harness that
// compiles the assembled library in wgpu-native and compares its functions
// with the CPU forms in shading_reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "../gpu/gpu_fixture.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/error_scope.hpp"
#include "lighting/light_buffer.hpp"
#include "lighting/shading_library.hpp"
#include "shaders/registry.hpp"
#include "shading_reference.hpp"

using namespace mervane;
using namespace mervane::lighting;
namespace ref = mervane::shading_ref;

namespace {

// ---------------------------------------------------------------- assembly

TEST(ShadingAssembly, StripsIncludeLinesOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"#include \"a.wgsl\"\nfn f() {}", "fn f() {}"},
      {"fn f() {}\n  \t#include \"b\"\nfn g() {}\n", "fn f() {}\nfn g() {}\n"},
      {"#includes_too\n", ""},
      {"// #include kept\nlet x = 1; #include kept\n", "// #include kept\nlet x = 1; #include kept\n"},
      {"a\r\n#include \"c\"\r\nb", "a\r\nb"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_include_lines(c.text), c.expected) << c.text;
}

TEST(ShadingAssembly, JoinsThePiecesInOrderThenTheProgram) {
  const std::string program = "#include \"lighting/lighting.wgsl\"\nfn program_marker() {}\n";
  const std::string out = assemble_shading_program(program);
  size_t at = 0;
  for (std::string_view name : kShadingLibraryPieces) {
    std::string_view text = shaders::source(name);
    ASSERT_FALSE(text.empty()) << name;
    // The first declaration line of each piece, found after the previous piece.
    const std::string probe = strip_include_lines(text).substr(0, 40);
    const size_t found = out.find(probe, at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found + probe.size();
  }
  EXPECT_NE(out.find("fn program_marker() {}", at), std::string::npos);
  EXPECT_TRUE(out.ends_with("\nfn program_marker() {}\n"));
  for (size_t pos = 0; (pos = out.find("#include", pos)) != std::string::npos; ++pos)
    ADD_FAILURE() << "include line left at " << pos;
}

// ---------------------------------------------------------------- harness

constexpr const char* kHarnessSource = R"(#include "lighting/lighting.wgsl"

struct HarnessCase {
    kind: u32,
    index: u32,
    row: u32,
    extra: u32,
    params: ShadingParamsGPU,
    a: vec4<f32>,
    b: vec4<f32>,
    c: vec4<f32>,
    d: vec4<f32>,
    e: vec4<f32>,
    f: vec4<f32>,
    g: vec4<f32>,
    h: vec4<f32>,
    i: vec4<f32>,
}

@group(1) @binding(0) var<storage, read> cases: array<HarnessCase>;
@group(1) @binding(1) var<storage, read_write> results: array<vec4<f32>>;
@group(1) @binding(2) var shadow_map: texture_depth_2d;
@group(1) @binding(3) var shadow_sampler: sampler;
@group(1) @binding(4) var shadow_compare: sampler_comparison;

fn light_row(l: LightGPU, row: u32) -> vec4<f32> {
    switch (row) {
        case 0u: { return vec4<f32>(bitcast<f32>(l.type_), l.intensity, l.range, bitcast<f32>(l.env_texture_index)); }
        case 1u: { return vec4<f32>(l.color, l._pad1); }
        case 2u: { return vec4<f32>(l.pos_ws, l._pad2); }
        case 3u: { return vec4<f32>(l.dir_ws, l._pad3); }
        default: { return vec4<f32>(l.cone_cos, l.area_half); }
    }
}

@compute @workgroup_size(1)
fn harness_main(@builtin(global_invocation_id) id: vec3<u32>) {
    let i = id.x;
    if (i >= arrayLength(&cases)) {
        return;
    }
    let c = cases[i];
    var out = vec4<f32>(0.0);
    switch (c.kind) {
        case 0u: {
            out = vec4<f32>(eval_brdf(c.a.xyz, c.b.xyz, c.c.xyz, c.d.xyz, c.params), 0.0);
        }
        case 1u: {
            let r = get_light_contribution(lights[c.index], c.a.xyz);
            out = vec4<f32>(r.direction, r.attenuation);
        }
        case 2u: {
            let m = mat4x4<f32>(c.c, c.d, c.e, c.f);
            out = vec4<f32>(pcf_shadow(c.a.xyz, c.b.xyz, m, shadow_map, shadow_sampler, c.g.x, c.g.y, c.g.z));
        }
        case 3u: {
            out = vec4<f32>(eval_ibl(c.a.xyz, c.b.xyz, c.c.xyz, c.d.x, c.d.y, c.e.xyz), 0.0);
        }
        case 6u: {
            out = vec4<f32>(eval_direct_light(lights[c.index], c.params, c.a.xyz, c.b.xyz, c.h.xyz, c.i.xyz, c.e.x), 0.0);
        }
        case 7u: {
            let m = mat4x4<f32>(c.c, c.d, c.e, c.f);
            let s = ShadowSettings(c.row, 8u, c.g.x, c.g.y, c.g.z, vec3<f32>(0.0));
            out = vec4<f32>(shadow_vis(c.a.xyz, c.b.xyz, m, shadow_map, shadow_compare, shadow_sampler, s));
        }
        case 8u: {
            let m = mat4x4<f32>(c.c, c.d, c.e, c.f);
            let s = ShadowSettings(c.row, 8u, c.g.x, c.g.y, c.g.z, vec3<f32>(0.0));
            let gi = GiSettings(c.extra, c.i.w, 0.0, 0.0);
            let atmosphere = Atmosphere(0.0, c.g.w, 0u, 0.0);
            out = vec4<f32>(calculate_lighting(c.a.xyz, c.b.xyz, c.h.xyz, c.i.xyz, lights[c.index], c.params, s, m,
                                               shadow_map, shadow_compare, shadow_sampler, gi, atmosphere), 0.0);
        }
        case 4u: {
            out = vec4<f32>(f32(light_count()), light_sequence_seed(), f32(lightMeta.frame_index));
        }
        default: {
            out = light_row(lights[c.index], c.row);
        }
    }
    results[i] = out;
}
)";

enum Kind : uint32_t {
  kBrdf = 0,
  kLightContribution = 1,
  kPcf = 2,
  kIbl = 3,
  kMetadata = 4,
  kRecordRow = 5,
  kDirectLight = 6,
  kShadowVis = 7,
  kLighting = 8,
};

struct HarnessCase {
  uint32_t kind = 0, index = 0, row = 0, extra = 0;
  ShadingParamsGPU params;
  float a[4]{}, b[4]{}, c[4]{}, d[4]{}, e[4]{}, f[4]{}, g[4]{}, h[4]{}, i[4]{};
};
static_assert(sizeof(HarnessCase) == 192);
static_assert(offsetof(HarnessCase, params) == 16 && offsetof(HarnessCase, a) == 48);

using Vec4 = std::array<float, 4>;

void put(float* dst, Vec3f v, float w = 0.0f) { dst[0] = v.x, dst[1] = v.y, dst[2] = v.z, dst[3] = w; }
Vec3f unit(float x, float y, float z) { return normalize(Vec3f{x, y, z}); }

// Half-float bits of a value that a half holds exactly (the test data keeps to those).
uint16_t exact_half(float v) {
  if (v == 0.0f) return 0;
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  const int exp = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
  EXPECT_TRUE(exp > 0 && exp < 31 && (bits & 0x1fff) == 0) << v << " is not a normal half";
  return static_cast<uint16_t>(((bits >> 16) & 0x8000) | (exp << 10) | ((bits >> 13) & 0x3ff));
}

// Maps and the shadow map that every case reads; sizes small and uniform
// per cube face so the reference can sample them exactly.
constexpr uint32_t kShadowSize = 8;
constexpr uint32_t kSpecularSize = 32, kSpecularLevels = 4, kIrradianceSize = 8, kLutSize = 8;

ref::IblMaps ibl_maps() {
  ref::IblMaps m;
  for (int f = 0; f < 6; ++f) m.irradiance[f] = {0.125f * (f + 1), 0.5f, 1.0f - 0.125f * f};
  m.specular.resize(kSpecularLevels);
  for (uint32_t l = 0; l < kSpecularLevels; ++l)
    for (int f = 0; f < 6; ++f)
      m.specular[l][f] = {0.125f * (f + 1), 0.25f * (l + 1), 0.5f + 0.0625f * f + 0.125f * l};
  m.lut_size = kLutSize;
  m.lut_a = {0.125f, 0.5f, 0.25f};
  m.lut_b = {0.0625f, 0.25f, -0.03125f};
  return m;
}

ref::DepthGrid shadow_grid() {
  ref::DepthGrid g{kShadowSize, kShadowSize, {}};
  for (uint32_t y = 0; y < kShadowSize; ++y)
    for (uint32_t x = 0; x < kShadowSize; ++x) g.depth.push_back(((x + 2 * y) % 3 == 0 ? 49152 : 16384) / 65535.0f);
  return g;
}

constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;

gpu::BindGroupLayout make_layout(WGPUDevice device, const char* label, std::span<const WGPUBindGroupLayoutEntry> es) {
  WGPUBindGroupLayoutDescriptor desc{};
  desc.label = gpu::sv(label);
  desc.entryCount = es.size();
  desc.entries = es.data();
  return gpu::BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &desc));
}

gpu::BindGroup make_group(WGPUDevice device, WGPUBindGroupLayout layout, std::span<const WGPUBindGroupEntry> es) {
  WGPUBindGroupDescriptor desc{};
  desc.label = gpu::sv("shading-harness.bind_group");
  desc.layout = layout;
  desc.entryCount = es.size();
  desc.entries = es.data();
  return gpu::BindGroup(wgpuDeviceCreateBindGroup(device, &desc));
}

gpu::Sampler make_sampler(WGPUDevice device, WGPUFilterMode filter, WGPUMipmapFilterMode mip,
                          WGPUCompareFunction compare = WGPUCompareFunction_Undefined) {
  WGPUSamplerDescriptor desc{};
  desc.label = gpu::sv("shading-harness.sampler");
  desc.addressModeU = desc.addressModeV = desc.addressModeW = WGPUAddressMode_ClampToEdge;
  desc.magFilter = desc.minFilter = filter;
  desc.mipmapFilter = mip;
  desc.lodMinClamp = 0.0f;
  desc.lodMaxClamp = 16.0f;
  desc.maxAnisotropy = 1;
  desc.compare = compare;
  return gpu::Sampler(wgpuDeviceCreateSampler(device, &desc));
}

// Writes one mip level of one layer from tightly packed texels.
void write_level(WGPUQueue queue, WGPUTexture t, uint32_t level, uint32_t layer, uint32_t size,
                 const std::vector<uint16_t>& texels, uint32_t texel_bytes) {
  WGPUTexelCopyTextureInfo dst{};
  dst.texture = t;
  dst.mipLevel = level;
  dst.origin = {0, 0, layer};
  dst.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{};
  layout.bytesPerRow = size * texel_bytes;
  layout.rowsPerImage = size;
  WGPUExtent3D extent{size, size, 1};
  wgpuQueueWriteTexture(queue, &dst, texels.data(), texels.size() * 2, &layout, &extent);
}

std::vector<uint16_t> uniform_rgba(uint32_t size, Vec3f c) {
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < size * size; ++i)
    for (float v : {c.x, c.y, c.z, 1.0f}) out.push_back(exact_half(v));
  return out;
}

gpu::TextureView cube_view(WGPUTexture t) {
  WGPUTextureViewDescriptor desc{};
  desc.label = gpu::sv("shading-harness.cube");
  desc.format = wgpuTextureGetFormat(t);
  desc.dimension = WGPUTextureViewDimension_Cube;
  desc.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  desc.arrayLayerCount = 6;
  desc.aspect = WGPUTextureAspect_All;
  return gpu::TextureView(wgpuTextureCreateView(t, &desc));
}

// The compiled harness and its fixed inputs, made once per process.
class Harness {
 public:
  static Harness& get(WGPUDevice device, WGPUQueue queue) {
    static Harness* h = new Harness(device, queue);
    return *h;
  }

  const std::string& error() const { return error_; }

  // One result per case; the light buffer is bound as given.
  std::vector<Vec4> run(const std::vector<HarnessCase>& cases, WGPUBindGroup lights) {
    const uint64_t in_bytes = cases.size() * sizeof(HarnessCase), out_bytes = cases.size() * sizeof(Vec4);
    auto in = gpu::create_buffer(device_, "shading-harness.cases", in_bytes,
                                 WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
    auto out = gpu::create_buffer(device_, "shading-harness.results", out_bytes,
                                  WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    auto staging = gpu::create_buffer(device_, "shading-harness.staging", out_bytes,
                                      WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    if (!in || !out || !staging) {
      ADD_FAILURE() << "harness buffers";
      return {};
    }
    wgpuQueueWriteBuffer(queue_, in->get(), 0, cases.data(), in_bytes);
    const WGPUBindGroupEntry entries[] = {
        gpu::buffer_binding(0, in->get()),          gpu::buffer_binding(1, out->get()),
        gpu::view_binding(2, shadow_view_.get()),   gpu::sampler_binding(3, nearest_.get()),
        gpu::sampler_binding(4, compare_.get()),
    };
    gpu::BindGroup group = make_group(device_, harness_layout_.get(), entries);

    auto encoder = gpu::create_command_encoder(device_, "shading-harness.encoder");
    WGPUComputePassDescriptor pass_desc{};
    WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass(encoder->get(), &pass_desc);
    wgpuComputePassEncoderSetPipeline(pass, pipeline_.get());
    wgpuComputePassEncoderSetBindGroup(pass, 0, lights, 0, nullptr);
    wgpuComputePassEncoderSetBindGroup(pass, 1, group.get(), 0, nullptr);
    wgpuComputePassEncoderSetBindGroup(pass, 2, ibl_group_.get(), 0, nullptr);
    wgpuComputePassEncoderDispatchWorkgroups(pass, static_cast<uint32_t>(cases.size()), 1, 1);
    wgpuComputePassEncoderEnd(pass);
    wgpuComputePassEncoderRelease(pass);
    wgpuCommandEncoderCopyBufferToBuffer(encoder->get(), out->get(), 0, staging->get(), 0, out_bytes);
    if (auto ok = gpu::submit(device_, queue_, std::move(encoder).value()); !ok) {
      ADD_FAILURE() << ok.error().message;
      return {};
    }
    if (!gpu::map_buffer(device_, staging->get(), WGPUMapMode_Read, 0, out_bytes).ok()) {
      ADD_FAILURE() << "map failed";
      return {};
    }
    std::vector<Vec4> results(cases.size());
    std::memcpy(results.data(), wgpuBufferGetConstMappedRange(staging->get(), 0, out_bytes), out_bytes);
    wgpuBufferUnmap(staging->get());
    return results;
  }

 private:
  Harness(WGPUDevice device, WGPUQueue queue) : device_(device), queue_(queue) {
    auto module = gpu::create_shader_module(device, "shading-harness", assemble_shading_program(kHarnessSource));
    if (!module) {
      error_ = module.error().message;
      return;
    }
    gpu::ErrorScope scope(device);
    auto light_layout = create_light_bind_group_layout(device);
    if (!light_layout) {
      error_ = light_layout.error().message;
      return;
    }
    const WGPUBindGroupLayoutEntry harness_entries[] = {
        gpu::buffer_layout_entry(0, kCompute, WGPUBufferBindingType_ReadOnlyStorage),
        gpu::buffer_layout_entry(1, kCompute, WGPUBufferBindingType_Storage),
        gpu::texture_layout_entry(2, kCompute, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2D),
        gpu::sampler_layout_entry(3, kCompute, WGPUSamplerBindingType_NonFiltering),
        gpu::sampler_layout_entry(4, kCompute, WGPUSamplerBindingType_Comparison),
    };
    harness_layout_ = make_layout(device, "shading-harness.layout", harness_entries);
    // The image-based-lighting runtime layout: specular cube, irradiance cube, sampler, BRDF table.
    const WGPUBindGroupLayoutEntry ibl_entries[] = {
        gpu::texture_layout_entry(0, kCompute, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
        gpu::texture_layout_entry(1, kCompute, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
        gpu::sampler_layout_entry(2, kCompute, WGPUSamplerBindingType_Filtering),
        gpu::texture_layout_entry(3, kCompute, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
    };
    ibl_layout_ = make_layout(device, "shading-harness.ibl_layout", ibl_entries);

    WGPUBindGroupLayout layouts[] = {light_layout->get(), harness_layout_.get(), ibl_layout_.get()};
    WGPUPipelineLayoutDescriptor pl{};
    pl.bindGroupLayoutCount = 3;
    pl.bindGroupLayouts = layouts;
    gpu::PipelineLayout pipeline_layout(wgpuDeviceCreatePipelineLayout(device, &pl));
    WGPUComputePipelineDescriptor desc{};
    desc.label = gpu::sv("shading-harness.pipeline");
    desc.layout = pipeline_layout.get();
    desc.compute.module = module->get();
    desc.compute.entryPoint = gpu::sv("harness_main");
    pipeline_ = gpu::ComputePipeline(wgpuDeviceCreateComputePipeline(device, &desc));

    make_inputs();
    if (auto e = scope.finish()) error_ = e->message;
  }

  void make_inputs() {
    const ref::DepthGrid grid = shadow_grid();
    auto shadow = gpu::create_texture(device_, {.label = "shading-harness.shadow", .width = kShadowSize,
                                                .height = kShadowSize, .format = WGPUTextureFormat_Depth16Unorm,
                                                .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
    std::vector<uint16_t> depth;
    for (float d : grid.depth) depth.push_back(static_cast<uint16_t>(std::lround(d * 65535.0f)));
    write_level(queue_, shadow->get(), 0, 0, kShadowSize, depth, 2);
    shadow_ = std::move(shadow).value();
    shadow_view_ = std::move(gpu::create_view(shadow_.get(), "shading-harness.shadow_view")).value();
    nearest_ = make_sampler(device_, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest);
    compare_ = make_sampler(device_, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest, WGPUCompareFunction_LessEqual);
    linear_ = make_sampler(device_, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear);

    const ref::IblMaps maps = ibl_maps();
    const auto usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    specular_ = std::move(gpu::create_texture(device_, {.label = "shading-harness.specular", .width = kSpecularSize,
                                                        .height = kSpecularSize, .depth_or_layers = 6,
                                                        .format = WGPUTextureFormat_RGBA16Float, .usage = usage,
                                                        .mip_levels = kSpecularLevels}))
                    .value();
    irradiance_ = std::move(gpu::create_texture(device_, {.label = "shading-harness.irradiance",
                                                          .width = kIrradianceSize, .height = kIrradianceSize,
                                                          .depth_or_layers = 6,
                                                          .format = WGPUTextureFormat_RGBA16Float, .usage = usage}))
                      .value();
    lut_ = std::move(gpu::create_texture(device_, {.label = "shading-harness.lut", .width = kLutSize,
                                                   .height = kLutSize, .format = WGPUTextureFormat_RGBA16Float,
                                                   .usage = usage}))
               .value();
    for (uint32_t f = 0; f < 6; ++f) {
      write_level(queue_, irradiance_.get(), 0, f, kIrradianceSize, uniform_rgba(kIrradianceSize, maps.irradiance[f]),
                  8);
      for (uint32_t l = 0; l < kSpecularLevels; ++l)
        write_level(queue_, specular_.get(), l, f, kSpecularSize >> l,
                    uniform_rgba(kSpecularSize >> l, maps.specular[l][f]), 8);
    }
    std::vector<uint16_t> lut;
    for (uint32_t y = 0; y < kLutSize; ++y)
      for (uint32_t x = 0; x < kLutSize; ++x) {
        const float u = (x + 0.5f) / kLutSize, v = (y + 0.5f) / kLutSize;
        for (float c : {maps.lut_a[0] + maps.lut_a[1] * u + maps.lut_a[2] * v,
                        maps.lut_b[0] + maps.lut_b[1] * u + maps.lut_b[2] * v, 0.0f, 1.0f})
          lut.push_back(exact_half(c));
      }
    write_level(queue_, lut_.get(), 0, 0, kLutSize, lut, 8);
    specular_view_ = cube_view(specular_.get());
    irradiance_view_ = cube_view(irradiance_.get());
    lut_view_ = std::move(gpu::create_view(lut_.get(), "shading-harness.lut_view")).value();
    const WGPUBindGroupEntry entries[] = {
        gpu::view_binding(0, specular_view_.get()), gpu::view_binding(1, irradiance_view_.get()),
        gpu::sampler_binding(2, linear_.get()),     gpu::view_binding(3, lut_view_.get()),
    };
    ibl_group_ = make_group(device_, ibl_layout_.get(), entries);
  }

  WGPUDevice device_;
  WGPUQueue queue_;
  std::string error_;
  gpu::BindGroupLayout harness_layout_, ibl_layout_;
  gpu::ComputePipeline pipeline_;
  gpu::Texture shadow_, specular_, irradiance_, lut_;
  gpu::TextureView shadow_view_, specular_view_, irradiance_view_, lut_view_;
  gpu::Sampler nearest_, linear_, compare_;
  gpu::BindGroup ibl_group_;
};

class ShadingHarness : public gpu_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    harness_ = &Harness::get(device(), queue());
    ASSERT_EQ(harness_->error(), "");
    auto lb = create_light_buffer(device());
    ASSERT_TRUE(lb) << lb.error().message;
    lights_ = std::move(lb).value();
  }

  std::vector<Vec4> run(const std::vector<HarnessCase>& cases) {
    return harness_->run(cases, lights_.bind_group.get());
  }

  static void expect_close(const Vec4& got, const Vec4& want, int channels, float rel, float abs, const std::string& what) {
    for (int i = 0; i < channels; ++i)
      EXPECT_NEAR(got[i], want[i], abs + rel * std::fabs(want[i])) << what << " channel " << i;
  }

  Harness* harness_ = nullptr;
  LightBuffer lights_;
};

// ---------------------------------------------------------------- BRDF models

struct Geometry {
  const char* name;
  Vec3f n, v, l;
};

TEST_F(ShadingHarness, EvalBrdfMatchesTheReferenceForEveryModel) {
  const Vec3f tilted = unit(0.2f, 0.9f, 0.3f);
  const Geometry geometries[] = {
      {"typical", {0, 0, 1}, unit(0.3f, 0.1f, 1), unit(-0.4f, 0.5f, 1)},
      {"tilted normal", tilted, normalize(tilted + Vec3f{0.5f, -0.1f, 0.2f}), normalize(tilted + Vec3f{-0.3f, 0.2f, 0.6f})},
      {"normal along y", {0, 1, 0}, unit(0.1f, 1, 0.6f), unit(-0.7f, 0.4f, -0.2f)},
      {"light below horizon", {0, 0, 1}, unit(0.2f, 0.2f, 1), unit(0.5f, 0, -0.3f)},
      {"mirror", {0, 0, 1}, unit(0.3f, 0, 1), unit(-0.3f, 0, 1)},
      {"view along normal", {0, 0, 1}, {0, 0, 1}, unit(0.3f, 0.4f, 1)},
  };
  // metallic, roughness, sheen, clearcoat, subsurface, anisotropy
  const std::array<float, 6> param_sets[] = {
      {0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.3f},
      {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, -0.8f},
      {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.9f},
  };
  const Vec3f base{0.8f, 0.5f, 0.2f};
  std::vector<HarnessCase> cases;
  std::vector<std::string> names;
  for (uint32_t model : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 99u})
    for (const Geometry& g : geometries)
      for (const auto& p : param_sets) {
        HarnessCase c;
        c.kind = kBrdf;
        c.params = {model, p[0], p[1], p[2], p[3], p[4], p[5], 0.0f};
        put(c.a, g.n), put(c.b, g.v), put(c.c, g.l), put(c.d, base);
        cases.push_back(c);
        names.push_back("model " + std::to_string(model) + ", " + g.name + ", roughness " + std::to_string(p[1]));
      }
  const std::vector<Vec4> got = run(cases);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const HarnessCase& c = cases[i];
    const Vec3f want = ref::eval_brdf({c.a[0], c.a[1], c.a[2]}, {c.b[0], c.b[1], c.b[2]}, {c.c[0], c.c[1], c.c[2]},
                                      base, c.params);
    expect_close(got[i], {want.x, want.y, want.z, 0.0f}, 3, 1e-3f, 1e-5f, names[i]);
  }
  // The BRDF tile shader keeps its own copies of the formulas; Lambert, with the
  // tile's INV_PI, is the model the two share.
  for (size_t k = 0; k < std::size(geometries) * std::size(param_sets); ++k)
    expect_close(got[k], {base.x * 0.318309886f, base.y * 0.318309886f, base.z * 0.318309886f, 0}, 3, 1e-6f, 1e-7f,
                 "Lambert as the tile reference has it");
  // Aliased model numbers take exactly the same path.
  const size_t per_model = std::size(geometries) * std::size(param_sets);
  const std::pair<size_t, size_t> aliases[] = {{2, 1}, {11, 6}, {12, 7}, {13, 0}, {14, 0}};
  for (auto [alias, model] : aliases)
    for (size_t k = 0; k < per_model; ++k)
      EXPECT_EQ(got[alias * per_model + k], got[model * per_model + k]) << names[alias * per_model + k];
}

// ---------------------------------------------------------------- lights

LightGPU light(uint32_t type, Vec3f pos, Vec3f dir, float range, float inner = 0, float outer = 0) {
  LightGPU l;
  l.type_ = type;
  l.intensity = 2.0f;
  l.range = range;
  l.env_texture_index = 3 + type;
  l.color[0] = 1.0f, l.color[1] = 0.5f, l.color[2] = 0.25f;
  put(l.pos_ws, pos), put(l.dir_ws, dir);
  l._pad1 = l._pad2 = l._pad3 = 0.0f;
  l.cone_cos[0] = inner, l.cone_cos[1] = outer;
  l.area_half[0] = 0.5f + type, l.area_half[1] = 0.25f;
  return l;
}

std::vector<LightGPU> sixteen_lights() {
  std::vector<LightGPU> ls = {
      light(0, {}, {0.3f, -1, 0.2f}, 0),
      light(1, {1, 2, 3}, {}, 10),
      light(1, {1, 2, 3}, {}, 2),
      light(2, {0, 5, 0}, {0, -1, 0}, 20, 0.95f, 0.8f),
      light(3, {}, {0, -1, 0}, 0),
      light(4, {0, 3, 0}, {0, -1, 0.5f}, 4),
      light(5, {0, 3, 0}, {0.2f, -1, 0}, 4),
      light(6, {-1, 1, 0}, {}, 5),
      light(9, {1, 1, 1}, {1, 0, 0}, 1),
  };
  while (ls.size() < kMaxLights) ls.push_back(light(1, {float(ls.size()), 1, -2}, {}, 4.0f + ls.size()));
  return ls;
}

TEST_F(ShadingHarness, LightContributionMatchesTheReferenceForEveryType) {
  next_frame(lights_);
  const std::vector<LightGPU> ls = sixteen_lights();
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), ls));
  // The origin is on the spot light's axis; (1.5, 0, 0) inside its inner cone,
  // (2.5, 0, 0) between the cones, (5, 0, 0) outside; (1, 2, 3) is at the point lights.
  const Vec3f positions[] = {{0, 0, 0}, {1.5f, 0, 0}, {2.5f, 0, 0}, {5, 0, 0}, {1, 2, 3}, {-3, 1, 4}};
  std::vector<HarnessCase> cases;
  for (uint32_t i = 0; i < ls.size(); ++i)
    for (Vec3f p : positions) {
      HarnessCase c;
      c.kind = kLightContribution;
      c.index = i;
      put(c.a, p);
      cases.push_back(c);
    }
  const std::vector<Vec4> got = run(cases);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    const ref::LightResult want = ref::get_light_contribution(ls[cases[k].index], {cases[k].a[0], cases[k].a[1], cases[k].a[2]});
    expect_close(got[k], {want.direction.x, want.direction.y, want.direction.z, want.attenuation}, 4, 1e-4f, 1e-6f,
                 "light " + std::to_string(cases[k].index) + " at position " + std::to_string(k % std::size(positions)));
  }
  // Spot light 3: full inside the inner cone, partial between, none outside.
  const size_t spot = 3 * std::size(positions);
  const float d2 = 1.5f * 1.5f + 25.0f;
  EXPECT_NEAR(got[spot + 1][3], (1.0f - d2 / 400.0f) / d2, 1e-6f);
  EXPECT_GT(got[spot + 2][3], 0.0f);
  EXPECT_EQ(got[spot + 3][3], 0.0f);
  // A point light at the shaded point: no direction, attenuation 1 / 0.0001.
  const size_t at_point = 1 * std::size(positions) + 4;
  EXPECT_EQ(got[at_point][0], 0.0f);
  EXPECT_EQ(got[at_point][1], 0.0f);
  EXPECT_EQ(got[at_point][2], 0.0f);
  EXPECT_NEAR(got[at_point][3], 10000.0f, 0.01f);
}

TEST_F(ShadingHarness, ShadersSeeTheCurrentFrameOfTheLightBuffer) {
  auto metadata = [&] {
    HarnessCase c;
    c.kind = kMetadata;
    return run({c}).at(0);
  };
  EXPECT_EQ(metadata(), (Vec4{0, 0, 0, 0})) << "default bind group: zero-filled slot 0";

  const std::vector<LightGPU> ls = sixteen_lights();
  next_frame(lights_);
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), ls));
  const auto seed1 = r2_sample(1);
  EXPECT_EQ(metadata(), (Vec4{16, seed1[0], seed1[1], 1}));

  // Every record arrives byte for byte in the WGSL layout.
  std::vector<HarnessCase> rows;
  for (uint32_t i = 0; i < ls.size(); ++i)
    for (uint32_t r = 0; r < 5; ++r) {
      HarnessCase c;
      c.kind = kRecordRow;
      c.index = i;
      c.row = r;
      rows.push_back(c);
    }
  const std::vector<Vec4> got = run(rows);
  ASSERT_EQ(got.size(), rows.size());
  for (size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(std::memcmp(&got[k], reinterpret_cast<const char*>(&ls[rows[k].index]) + 16 * rows[k].row, 16), 0)
        << "light " << rows[k].index << " row " << rows[k].row;

  next_frame(lights_);
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), std::span(ls).first(3)));
  const auto seed2 = r2_sample(2);
  EXPECT_EQ(metadata(), (Vec4{3, seed2[0], seed2[1], 2}));
}

// ---------------------------------------------------------------- shadows

// q = (0.5 x + 0.1, 0.5 y - 0.1, 0.25 z + 0.5), w = 1.
const ref::Mat4Cols kShadowMatrix{{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.25f, 0}, {0.1f, -0.1f, 0.5f, 1}}};

// World position whose kShadowMatrix projection is the centre of texel (tx, ty)
// at `depth`, once moved by normal_bias along +Z and biased.
Vec3f world_at_texel(float tx, float ty, float depth, float bias, float normal_bias) {
  const float qx = 2.0f * (tx + 0.5f) / kShadowSize - 1.0f, qy = 1.0f - 2.0f * (ty + 0.5f) / kShadowSize;
  return {(qx - 0.1f) / 0.5f, (qy + 0.1f) / 0.5f, (depth + bias - 0.5f) / 0.25f - normal_bias};
}

void put_matrix(HarnessCase& c, const ref::Mat4Cols& m) {
  std::memcpy(c.c, m[0].data(), 16), std::memcpy(c.d, m[1].data(), 16);
  std::memcpy(c.e, m[2].data(), 16), std::memcpy(c.f, m[3].data(), 16);
}

TEST_F(ShadingHarness, PcfShadowMatchesTheReference) {
  const ref::DepthGrid grid = shadow_grid();
  // The same projection scaled by 2 (w = 2).
  const ref::Mat4Cols& affine = kShadowMatrix;
  ref::Mat4Cols projective = affine;
  for (auto& col : projective)
    for (float& v : col) v *= 2.0f;
  struct Case {
    const char* name;
    float tx, ty, depth, softness, bias, normal_bias;
    bool projected;
  };
  const Case cases[] = {
      {"one texel", 3, 4, 0.5f, 0.9f, 0.01f, 0.2f, false},
      {"3x3", 3, 4, 0.5f, 1.25f, 0.01f, 0.2f, false},
      {"5x5", 3, 4, 0.5f, 2.0f, 0.0f, 0.0f, true},
      {"corner, clamped", 0, 0, 0.5f, 1.25f, 0.01f, 0.2f, false},
      {"edge, 5x5", 7, 5, 0.5f, 2.0f, 0.01f, 0.0f, true},
      {"all nearer", 4, 4, 0.1f, 1.25f, 0.0f, 0.0f, false},
      {"all farther", 4, 4, 0.9f, 2.0f, 0.0f, 0.0f, false},
      {"negative softness", 2, 6, 0.5f, -1.5f, 0.0f, 0.0f, false},
      {"right of the map", 9, 4, 0.5f, 1.25f, 0.0f, 0.0f, false},
      {"beyond the far plane", 3, 4, 1.2f, 1.25f, 0.0f, 0.0f, false},
  };
  const Vec3f normal{0, 0, 1};
  std::vector<HarnessCase> hcs;
  std::vector<Vec3f> world;
  for (const Case& k : cases) {
    const Vec3f p = world_at_texel(k.tx, k.ty, k.depth, k.bias, k.normal_bias);
    world.push_back(p);
    HarnessCase c;
    c.kind = kPcf;
    put(c.a, p), put(c.b, normal);
    put_matrix(c, k.projected ? projective : affine);
    c.g[0] = k.bias, c.g[1] = k.normal_bias, c.g[2] = k.softness;
    hcs.push_back(c);
  }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  for (size_t i = 0; i < hcs.size(); ++i) {
    const Case& k = cases[i];
    const float want = ref::pcf_shadow(world[i], normal, k.projected ? projective : affine, grid, k.bias,
                                       k.normal_bias, k.softness);
    EXPECT_NEAR(got[i][0], want, 1e-6f) << k.name;
  }
  EXPECT_EQ(got[0][0], 0.0f) << "texel (3, 4) is nearer than the point";
  EXPECT_EQ(got[5][0], 1.0f);
  EXPECT_EQ(got[6][0], 0.0f);
  EXPECT_EQ(got[8][0], 1.0f);
  EXPECT_EQ(got[9][0], 1.0f);
}

TEST_F(ShadingHarness, ShadowVisChoosesHardPcfOrNone) {
  const ref::DepthGrid grid = shadow_grid();
  struct Case {
    const char* name;
    uint32_t tech;
    float tx, ty, softness;
  };
  // Texel (3, 4) is nearer than depth 0.5, texel (3, 0) farther.
  const Case cases[] = {
      {"hard, shadowed", 0, 3, 4, 1.25f}, {"hard, lit", 0, 3, 0, 1.25f},  {"hard, off the map", 0, -2, 4, 1.25f},
      {"pcf 3x3", 1, 3, 4, 1.25f},        {"pcf 5x5", 1, 3, 0, 2.0f},     {"technique 2", 2, 3, 4, 1.25f},
      {"technique 6", 6, 3, 4, 1.25f},
  };
  const Vec3f normal{0, 0, 1};
  std::vector<HarnessCase> hcs;
  for (const Case& k : cases) {
    HarnessCase c;
    c.kind = kShadowVis;
    c.row = k.tech;
    put(c.a, world_at_texel(k.tx, k.ty, 0.5f, 0.01f, 0.2f)), put(c.b, normal);
    put_matrix(c, kShadowMatrix);
    c.g[0] = 0.01f, c.g[1] = 0.2f, c.g[2] = k.softness;
    hcs.push_back(c);
  }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  const float expected[] = {0, 1, 1, -1, -1, 1, 1};  // -1: by the reference only
  for (size_t i = 0; i < hcs.size(); ++i) {
    const Case& k = cases[i];
    const float want = ref::shadow_vis({hcs[i].a[0], hcs[i].a[1], hcs[i].a[2]}, normal, kShadowMatrix, grid,
                                       {k.tech, 0.01f, 0.2f, k.softness});
    EXPECT_NEAR(got[i][0], want, 1e-6f) << k.name;
    if (expected[i] >= 0) {
      EXPECT_EQ(got[i][0], expected[i]) << k.name;
    }
  }
}

TEST_F(ShadingHarness, DirectLightMatchesTheReference) {
  next_frame(lights_);
  const std::vector<LightGPU> ls = sixteen_lights();
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), ls));
  const ShadingParamsGPU mat{4, 0.2f, 0.5f, 0, 0, 0, 0, 0};
  const Vec3f normal = unit(0.1f, 1, 0.2f), view = unit(0.3f, 1, 0.5f), albedo{0.9f, 0.6f, 0.3f};
  // (1, 2, 3) is at the point lights; (-3, 1, 4) beyond the range of light 2.
  const Vec3f positions[] = {{0, 0, 0}, {1, 2, 3}, {-3, 1, 4}, {0.5f, -2, 0.5f}};
  std::vector<HarnessCase> hcs;
  for (uint32_t i = 0; i < 9; ++i)
    for (Vec3f p : positions) {
      HarnessCase c;
      c.kind = kDirectLight;
      c.index = i;
      c.params = mat;
      put(c.a, p), put(c.b, normal), put(c.h, view), put(c.i, albedo);
      c.e[0] = 0.7f;
      hcs.push_back(c);
    }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  for (size_t k = 0; k < hcs.size(); ++k) {
    const Vec3f p{hcs[k].a[0], hcs[k].a[1], hcs[k].a[2]};
    const Vec3f want = ref::eval_direct_light(ls[hcs[k].index], mat, p, normal, view, albedo, 0.7f);
    expect_close(got[k], {want.x, want.y, want.z, 0}, 3, 1e-3f, 1e-6f,
                 "light " + std::to_string(hcs[k].index) + " at position " + std::to_string(k % std::size(positions)));
  }
  const size_t n = std::size(positions);
  EXPECT_GT(got[0 * n][1], 0.0f) << "the directional light reaches the surface";
  EXPECT_EQ(got[1 * n + 1], (Vec4{0, 0, 0, 0})) << "point light at the shaded point";
  EXPECT_EQ(got[2 * n + 2], (Vec4{0, 0, 0, 0})) << "beyond the range";
  EXPECT_EQ(got[4 * n + 0], (Vec4{0, 0, 0, 0})) << "environment light";
}

TEST_F(ShadingHarness, CalculateLightingMatchesTheReference) {
  next_frame(lights_);
  const std::vector<LightGPU> ls = sixteen_lights();
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), ls));
  const ref::IblMaps maps = ibl_maps();
  const ref::DepthGrid grid = shadow_grid();
  const ShadingParamsGPU mat{6, 0.5f, 0.6f, 0.2f, 0.3f, 0, 0, 0};
  const Vec3f normal = unit(0.2f, 1, 0.1f), view = unit(0.1f, 1, 0.4f), albedo{1.3f, 0.5f, 0.25f};
  struct Case {
    const char* name;
    uint32_t shadow_tech, gi_tech;
    float tx, ty;
  };
  const Case cases[] = {
      {"no GI, hard shadow", 0, 0, 3, 4}, {"no GI, lit", 0, 0, 3, 0},     {"IBL, pcf", 1, 1, 3, 4},
      {"IBL, no shadows", 2, 1, 3, 4},    {"IBL, hard, lit", 0, 1, 3, 0},
  };
  const float intensity = 0.8f, exposure = 1.5f, bias = 0.01f;
  std::vector<HarnessCase> hcs;
  for (const Case& k : cases) {
    HarnessCase c;
    c.kind = kLighting;
    c.index = 0;  // directional
    c.row = k.shadow_tech;
    c.extra = k.gi_tech;
    c.params = mat;
    put(c.a, world_at_texel(k.tx, k.ty, 0.5f, bias, 0.0f)), put(c.b, normal), put(c.h, view);
    put(c.i, albedo, intensity);
    put_matrix(c, kShadowMatrix);
    c.g[0] = bias, c.g[1] = 0.0f, c.g[2] = 1.25f, c.g[3] = exposure;
    hcs.push_back(c);
  }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  for (size_t i = 0; i < hcs.size(); ++i) {
    const Case& k = cases[i];
    const ref::Environment env{maps, grid, k.gi_tech, intensity, exposure};
    const Vec3f want = ref::calculate_lighting(env, {hcs[i].a[0], hcs[i].a[1], hcs[i].a[2]}, normal, view, albedo, ls[0],
                                               mat, {k.shadow_tech, bias, 0.0f, 1.25f}, kShadowMatrix);
    expect_close(got[i], {want.x, want.y, want.z, 0}, 3, 2e-3f, 2e-3f, k.name);
  }
  EXPECT_EQ(got[0], (Vec4{0, 0, 0, 0})) << "shadowed, no GI: nothing";
  EXPECT_GT(got[1][0], 0.0f);
}

// ---------------------------------------------------------------- image-based lighting

TEST_F(ShadingHarness, EvalIblMatchesTheReference) {
  const ref::IblMaps maps = ibl_maps();
  struct Case {
    const char* name;
    Vec3f n, v;
    float metallic, roughness;
  };
  const Case cases[] = {
      {"mirror, level 0", {0, 0, 1}, unit(0.3f, 0.2f, 1), 0.0f, 0.0f},
      {"last level", {0, 0, 1}, unit(0.3f, 0.2f, 1), 0.0f, 1.0f},
      {"between levels", unit(0.2f, 1, 0.1f), unit(0.1f, 1, 0.4f), 0.4f, 0.5f},
      {"between levels, metal", unit(-1, 0.3f, 0.2f), unit(-1, 0.2f, 0.3f), 1.0f, 0.8f},
      {"roughness above 1", unit(0.1f, -1, 0.2f), unit(0.3f, -1, -0.2f), 0.2f, 1.5f},
      {"negative roughness", unit(0.1f, 0.2f, -1), unit(-0.3f, 0.1f, -1), 0.0f, -0.5f},
      {"grazing view", {1, 0, 0}, unit(0.05f, 0.3f, 1), 0.0f, 0.3f},
  };
  const Vec3f base{0.75f, 0.5f, 0.25f};
  std::vector<HarnessCase> hcs;
  for (const Case& k : cases) {
    const Vec3f r = k.v * -1.0f + k.n * (2.0f * dot(k.n, k.v));
    ASSERT_LT(ref::cube_edge_ratio(k.n), 0.7f) << k.name << ": normal too near a cube edge";
    ASSERT_LT(ref::cube_edge_ratio(r), 0.7f) << k.name << ": reflection too near a cube edge";
    HarnessCase c;
    c.kind = kIbl;
    put(c.a, k.n), put(c.b, k.v), put(c.c, base);
    c.d[0] = k.metallic, c.d[1] = k.roughness;
    put(c.e, Vec3f{0.04f, 0.04f, 0.04f} + (base - Vec3f{0.04f, 0.04f, 0.04f}) * std::clamp(k.metallic, 0.0f, 1.0f));
    hcs.push_back(c);
  }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  for (size_t i = 0; i < hcs.size(); ++i) {
    const Case& k = cases[i];
    const Vec3f want = ref::eval_ibl(maps, k.n, k.v, base, k.metallic, k.roughness, {hcs[i].e[0], hcs[i].e[1], hcs[i].e[2]});
    expect_close(got[i], {want.x, want.y, want.z, 0}, 3, 2e-3f, 2e-3f, k.name);
  }
}

}  // namespace
