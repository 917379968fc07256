/*
 * Runs functions of the shared lighting WGSL library on the GPU, one test case per compute
 * invocation, and returns one vec4 per case. Harness::get makes a single HarnessImpl, whose
 * constructor compiles the program, creates the layouts for bind groups 1 and 2, and uploads fixed
 * inputs: a depth map from shadow_grid, and the specular and irradiance cubes and BRDF table from
 * ibl_maps. Each run uploads the cases, binds the caller's light group at 0, dispatches, and
 * copies the results through a mappable staging buffer. Setup errors are kept as a string, not
 * thrown, and callers read them through error().
 */
#include "shading_harness.hpp"

#include <bit>
#include <span>

#include "core/gpu_context.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "lighting/shading_library.hpp"

namespace mervane::shading_test {
namespace {

// HarnessCase is uploaded with a raw copy of sizeof bytes per case, so this struct must match the
// C++ HarnessCase byte for byte. kind picks the library function, a to i carry its arguments, row
// picks a sub-case (a light row, a shadow setting or a sampler). Kinds without a case, such as 5,
// fall to the default, which returns row of lights[index].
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
            let direct = eval_direct_light(lights[c.index], c.params, c.a.xyz, c.b.xyz, c.h.xyz, c.i.xyz, c.e.x);
            out = vec4<f32>(direct, 0.0);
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
        case 9u: {
            let xi = c.a.xy;
            switch (c.row) {
                case 0u: { out = vec4<f32>(sample_directional(c.index), 0.0); }
                case 1u: { out = vec4<f32>(sample_point(c.index, xi), 0.0); }
                case 2u: { out = vec4<f32>(sample_spot(c.index, xi), 0.0); }
                case 3u: { out = vec4<f32>(sample_area_rect(c.index, xi), 0.0); }
                case 4u: { out = vec4<f32>(sample_area_disk(c.index, xi), 0.0); }
                case 5u: { out = vec4<f32>(sample_area_sphere(c.index, xi), 0.0); }
                default: { out = vec4<f32>(sample_environment(xi), 0.0); }
            }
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

// Half-float bits of a value that a half holds exactly (the test data keeps to those).
uint16_t exact_half(float v) {
  // Returns the bits of zero at once, because zero's exponent would fail the normal check (0 - 127
  // + 15 = -112). -0.0f also lands here and gives 0, not 0x8000.
  if (v == 0.0f) return 0;
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  // Rebiases the exponent from 127 to 15 and keeps the top 10 mantissa bits. The low 13 bits must
  // be zero so nothing is lost. For example, 0.75f (0x3F400000) has exponent 14 and mantissa
  // 0x200, giving 0x3A00. A value that fails the check only records a test failure; its truncated
  // bits are still returned.
  const int exp = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
  EXPECT_TRUE(exp > 0 && exp < 31 && (bits & 0x1fff) == 0) << v << " is not a normal half";
  return static_cast<uint16_t>(((bits >> 16) & 0x8000) | (exp << 10) | ((bits >> 13) & 0x3ff));
}

constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;

// Creation errors are not checked here; build runs inside an ErrorScope that collects them.
gpu::BindGroupLayout make_layout(WGPUDevice device, const char* label, std::span<const WGPUBindGroupLayoutEntry> es) {
  WGPUBindGroupLayoutDescriptor desc{};
  desc.label = gpu::sv(label);
  desc.entryCount = es.size();
  desc.entries = es.data();
  return gpu::BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &desc));
}

// A failure becomes a non-fatal test failure and an empty group.
gpu::BindGroup make_group(WGPUDevice device, WGPUBindGroupLayout layout, std::span<const WGPUBindGroupEntry> es) {
  auto group = gpu::create_bind_group(device, "shading-harness.bind_group", layout, es);
  if (!group) {
    ADD_FAILURE() << group.error().message;
    return {};
  }
  return std::move(group).value();
}

// Clamp-to-edge, LOD 0 to 16. The default compare function Undefined gives an ordinary sampler;
// passing LessEqual gives the comparison sampler for binding 4.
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
void write_level(WGPUDevice device, WGPUQueue queue, WGPUTexture t, uint32_t level, uint32_t layer, uint32_t size,
                 const std::vector<uint16_t>& texels, uint32_t texel_bytes) {
  // The byte size is twice the element count because texels are 16-bit. Rows are tightly packed,
  // size * texel_bytes, where texel_bytes is 2 for the depth map and 8 for RGBA16Float.
  EXPECT_TRUE(gpu::write_texture_2d(device, queue, t, texels.data(), texels.size() * 2, size * texel_bytes, size, size,
                                    layer, level)
                  .ok());
}

// size * size texels of four halves each: the colour and an alpha of 1.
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
  // An undefined mip count takes all of the texture's levels, so the specular cube view covers
  // every roughness level.
  desc.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  desc.arrayLayerCount = 6;
  desc.aspect = WGPUTextureAspect_All;
  return gpu::TextureView(wgpuTextureCreateView(t, &desc));
}

class HarnessImpl final : public Harness {
 public:
  // Everything is built in the constructor; a failure leaves error_ set and the object still
  // usable as a value.
  HarnessImpl(WGPUDevice device, WGPUQueue queue) : device_(device), queue_(queue) { build(); }

  const std::string& error() const override { return error_; }

  std::vector<Vec4> run(const std::vector<HarnessCase>& cases, WGPUBindGroup lights) override {
    // The buffers are sized and created per call from the case count, so a new bind group is
    // needed for each call.
    const uint64_t in_bytes = cases.size() * sizeof(HarnessCase), out_bytes = cases.size() * sizeof(Vec4);
    auto in = gpu::create_buffer(device_, "shading-harness.cases", in_bytes,
                                 WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
    auto out = gpu::create_buffer(device_, "shading-harness.results", out_bytes,
                                  WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    // Storage buffers cannot be mapped for reading, so results go through this MapRead | CopyDst
    // buffer.
    auto staging = gpu::create_buffer(device_, "shading-harness.staging", out_bytes,
                                      WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    if (!in || !out || !staging) {
      ADD_FAILURE() << "harness buffers";
      return {};
    }
    gpu::write_buffer(queue_, in->get(), 0, cases.data(), in_bytes);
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
    // The group numbers must match the pipeline layout order in build (lights, harness,
    // image-based lighting) and the @group numbers in the WGSL.
    wgpuComputePassEncoderSetBindGroup(pass, 0, lights, 0, nullptr);
    wgpuComputePassEncoderSetBindGroup(pass, 1, group.get(), 0, nullptr);
    wgpuComputePassEncoderSetBindGroup(pass, 2, ibl_group_.get(), 0, nullptr);
    // The workgroup size is 1, so this launches exactly one invocation per case.
    wgpuComputePassEncoderDispatchWorkgroups(pass, static_cast<uint32_t>(cases.size()), 1, 1);
    wgpuComputePassEncoderEnd(pass);
    // The pass is ended before its handle is released and before the copy is recorded on the same
    // encoder, so the copy sees the results the pass wrote.
    wgpuComputePassEncoderRelease(pass);
    wgpuCommandEncoderCopyBufferToBuffer(encoder->get(), out->get(), 0, staging->get(), 0, out_bytes);
    if (auto ok = gpu::submit(device_, queue_, std::move(encoder).value()); !ok) {
      ADD_FAILURE() << ok.error().message;
      return {};
    }
    // Results are read only after the map succeeds, and the buffer is unmapped after the copy out.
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
  void build() {
    WGPUDevice device = device_;
    // The harness source is combined with the lighting library before compiling.
    const std::string wgsl = lighting::assemble_shading_program(kHarnessSource);
    auto module = gpu::create_shader_module(device, "shading-harness", wgsl);
    if (!module) {
      error_ = module.error().message;
      return;
    }
    // The module is created before the scope, so its error comes back directly. Errors of the
    // layouts, pipeline and inputs after this point surface only through scope.finish.
    gpu::ErrorScope scope(device);
    // The light layout comes from the context cache, and the caller's light bind group for run
    // must use the same one.
    auto light_layout = lighting::create_light_bind_group_layout(*gpu_context().cache);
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

    // The index in this array is the group number, and run binds in the same order.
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

    // Inside the scope, so texture and view errors are reported like pipeline errors, and a scope
    // error replaces any earlier error_ text.
    make_inputs();
    if (auto e = scope.finish()) error_ = e->message;
  }

  void make_inputs() {
    const ref::DepthGrid grid = shadow_grid();
    auto shadow = gpu::create_texture(device_, {.label = "shading-harness.shadow", .width = kShadowSize,
                                                .height = kShadowSize, .format = WGPUTextureFormat_Depth16Unorm,
                                                .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
    std::vector<uint16_t> depth;
    // Converts depths to 16-bit unorm. shadow_grid only holds 49152 / 65535 and 16384 / 65535,
    // which round back to exactly 49152 and 16384.
    for (float d : grid.depth) depth.push_back(static_cast<uint16_t>(std::lround(d * 65535.0f)));
    write_level(device_, queue_, shadow->get(), 0, 0, kShadowSize, depth, 2);
    shadow_ = std::move(shadow).value();
    shadow_view_ = std::move(gpu::create_view(shadow_.get(), "shading-harness.shadow_view")).value();
    nearest_ = make_sampler(device_, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest);
    compare_ = make_sampler(device_, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest,
                            WGPUCompareFunction_LessEqual);
    // Linear filtering for the image-based-lighting group's filtering binding.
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
    // Each face is one uniform colour per level, so a lookup anywhere on a face returns that
    // face's value. Specular level l is kSpecularSize >> l wide.
    for (uint32_t f = 0; f < 6; ++f) {
      write_level(device_, queue_, irradiance_.get(), 0, f, kIrradianceSize,
                  uniform_rgba(kIrradianceSize, maps.irradiance[f]), 8);
      for (uint32_t l = 0; l < kSpecularLevels; ++l)
        write_level(device_, queue_, specular_.get(), l, f, kSpecularSize >> l,
                    uniform_rgba(kSpecularSize >> l, maps.specular[l][f]), 8);
    }
    std::vector<uint16_t> lut;
    for (uint32_t y = 0; y < kLutSize; ++y)
      for (uint32_t x = 0; x < kLutSize; ++x) {
        // Samples the plane a0 + a1 * u + a2 * v at texel centres into R and G, with B = 0 and A =
        // 1. exact_half flags any value a half cannot hold.
        const float u = (x + 0.5f) / kLutSize, v = (y + 0.5f) / kLutSize;
        for (float c : {maps.lut_a[0] + maps.lut_a[1] * u + maps.lut_a[2] * v,
                        maps.lut_b[0] + maps.lut_b[1] * u + maps.lut_b[2] * v, 0.0f, 1.0f})
          lut.push_back(exact_half(c));
      }
    write_level(device_, queue_, lut_.get(), 0, 0, kLutSize, lut, 8);
    specular_view_ = cube_view(specular_.get());
    irradiance_view_ = cube_view(irradiance_.get());
    lut_view_ = std::move(gpu::create_view(lut_.get(), "shading-harness.lut_view")).value();
    const WGPUBindGroupEntry entries[] = {
        gpu::view_binding(0, specular_view_.get()), gpu::view_binding(1, irradiance_view_.get()),
        gpu::sampler_binding(2, linear_.get()),     gpu::view_binding(3, lut_view_.get()),
    };
    // Built once and reused by every run.
    ibl_group_ = make_group(device_, ibl_layout_.get(), entries);
  }

  // Raw handles that this class does not release; the gpu:: wrappers below own their objects.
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

}  // namespace

// Function-local static: the first call's device and queue build the harness, later arguments are
// ignored, and it is never deleted.
Harness& Harness::get(WGPUDevice device, WGPUQueue queue) {
  static Harness* h = new HarnessImpl(device, queue);
  return *h;
}

ref::IblMaps ibl_maps() {
  ref::IblMaps m;
  // Irradiance face f is (0.125 (f+1), 0.5, 1 - 0.125 f). For example, face 2 is (0.375, 0.5,
  // 0.75). Steps of 1/8 pass exact_half.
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

// Texels where (x + 2y) is a multiple of 3 are far (49152), the rest near (16384). For example,
// (0,0) and (1,1) are far and (1,0) is near, so neighbouring texels mix both depths for filtering
// tests.
ref::DepthGrid shadow_grid() {
  ref::DepthGrid g{kShadowSize, kShadowSize, {}};
  for (uint32_t y = 0; y < kShadowSize; ++y)
    for (uint32_t x = 0; x < kShadowSize; ++x) g.depth.push_back(((x + 2 * y) % 3 == 0 ? 49152 : 16384) / 65535.0f);
  return g;
}

}  // namespace mervane::shading_test
