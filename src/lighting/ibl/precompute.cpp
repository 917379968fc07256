/*
 * Fills an IblRenderer's irradiance cube, mip-chained specular cube and BRDF table by dispatching
 * the device's shared compute pipelines. Each generator makes an RGBA16Float target and view,
 * edits the parameter block in r.uniforms for its pass, writes it to the GPU buffer and submits a
 * dispatch; convolve_level runs one cube mip for both cube passes. On failure the parameter block
 * is restored from a copy taken at the start and the renderer's maps are left as they were; on
 * success the new texture and view replace the old ones, and the edited parameters stay in
 * r.uniforms.
 */
#include "lighting/ibl/precompute.hpp"

#include <cmath>
#include <string>

#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "lighting/ibl/compute.hpp"

namespace mervane::ibl {
namespace {

// CopySrc lets the finished maps be copied into staging buffers when the cache file is stored,
// TextureBinding lets lighting shaders sample them, and StorageBinding lets the compute passes
// write them.
constexpr WGPUTextureUsage kMapUsage =
    WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding;

// Six array layers of size by size texels at 8 bytes each (RGBA16Float); callers make the Cube
// view for sampling separately.
gpu::Expected<gpu::Texture> make_cube(WGPUDevice device, const char* label, uint32_t size, uint32_t mips) {
  return gpu::create_texture(device, {.label = label,
                                      .width = size,
                                      .height = size,
                                      .depth_or_layers = 6,
                                      .format = WGPUTextureFormat_RGBA16Float,
                                      .usage = kMapUsage,
                                      .mip_levels = mips});
}

// Runs one convolution level in a submission of its own, so the parameter
// values written just before belong to this level alone.
Status convolve_level(IblRenderer& r, WGPUDevice device, WGPUQueue queue, WGPUComputePipeline pipeline,
                      WGPUTexture target, uint32_t mip, const std::string& view_label,
                      const std::string& group_label, const char* encoder_label, const std::string& pass_label) {
  // The scope collects validation errors raised while the uniform write and bind group are made,
  // so a bad group is reported as "<pass> failed" before anything is dispatched.
  gpu::ErrorScope scope(device);
  // The pass writes through a 2D-array view of the single target mip, with the six faces as its
  // layers.
  auto storage = gpu::create_view(target, view_label,
                                  {.dimension = WGPUTextureViewDimension_2DArray, .base_mip = mip, .mip_count = 1,
                                   .layer_count = 6});
  if (!storage) return storage.error().message;
  // The queued buffer write is ordered before the dispatch submitted below; with several levels in
  // one submission, every level would read the values of the last write.
  write_uniforms(r, queue);
  const IblPipelines& p = r.programs;
  gpu::BindGroup group = make_bind_group(device, group_label, p.convolve_layout.get(),
                                         {gpu::buffer_binding(0, r.uniform_buffer.get(), sizeof(PrefilterUniforms)),
                                          gpu::view_binding(1, r.environment_view.get()),
                                          gpu::sampler_binding(2, p.runtime_sampler.get()),
                                          gpu::view_binding(3, storage->get())});
  if (auto e = scope.finish()) return pass_label + " failed: " + e->message;
  // The grid follows env_size, which the callers set to this mip's face size; the last count, 6,
  // gives one slice per face.
  const uint32_t groups = groups_of_8(r.uniforms.env_size);
  return submit_dispatch(device, queue, encoder_label, pass_label, pipeline, group.get(), groups, groups, 6);
}

}  // namespace

Status generate_irradiance_map(IblRenderer& r, WGPUDevice device, WGPUQueue queue) {
  // The cube passes sample environment_view, so they need an uploaded environment.
  if (!r.environment_view) return std::string("Environment cube not available");
  const uint32_t size = r.irradiance_size();
  auto cube = make_cube(device, "ibl.irradiance.cubemap", size, 1);
  if (!cube) return cube.error().message;
  auto view = gpu::create_view(cube->get(), "ibl.irradiance.cubemap.view",
                               {.dimension = WGPUTextureViewDimension_Cube, .mip_count = 1, .layer_count = 6});
  if (!view) return view.error().message;

  const PrefilterUniforms saved = r.uniforms;
  r.uniforms.env_size = size;
  // Irradiance is one level at roughness 0 with 128 samples, and env_size is set to the irradiance
  // face so the dispatch covers it.
  r.uniforms.sample_count = 128;
  r.uniforms.mip_level = 0;
  r.uniforms.roughness = 0.0f;
  if (auto st = convolve_level(r, device, queue, r.programs.irradiance_pipeline.get(), cube->get(), 0,
                               "ibl.irradiance.storage.view", "ibl.irradiance.bind_group", "ibl.irradiance.encoder",
                               "ibl.irradiance.pass");
      !st) {
    r.uniforms = saved;
    return st;
  }
  // The previous irradiance map stays in place until here, so a failed pass leaves the old map in
  // use.
  r.irradiance_cube = std::move(*cube);
  r.irradiance_view = std::move(*view);
  return {};
}

Status generate_specular_map(IblRenderer& r, WGPUDevice device, WGPUQueue queue) {
  if (!r.environment_view) return std::string("Environment cube not available");
  const uint32_t size = r.specular_size();
  const uint32_t mips = r.specular_mips();
  auto cube = make_cube(device, "ibl.specular.cubemap", size, mips);
  if (!cube) return cube.error().message;
  auto view = gpu::create_view(cube->get(), "ibl.specular.cubemap.view",
                               {.dimension = WGPUTextureViewDimension_Cube, .mip_count = mips, .layer_count = 6});
  if (!view) return view.error().message;

  const PrefilterUniforms saved = r.uniforms;
  // Written once for all levels; setting it to mips keeps later specular_mips() results equal to
  // mips.
  r.uniforms.max_mip_levels = mips;
  for (uint32_t i = 0; i < mips; ++i) {
    // Example for a 128 face with 5 levels: env_size 128, 64, 32, 16, 8; sample_count 1024, 512,
    // 256, 128, 64; roughness sqrt(i/4) = 0, 0.5, 0.71, 0.87, 1.
    r.uniforms.env_size = std::max(1u, size >> i);
    r.uniforms.mip_level = i;
    r.uniforms.sample_count = std::max(64u, 1024u >> i);
    r.uniforms.roughness =
        mips > 1 ? std::sqrt(static_cast<float>(i) / static_cast<float>(mips - 1)) : 0.0f;
    const std::string n = std::to_string(i);
    if (auto st = convolve_level(r, device, queue, r.programs.specular_pipeline.get(), cube->get(), i,
                                 "ibl.specular.storage.mip" + n, "ibl.specular.bind_group.mip" + n,
                                 "ibl.specular.encoder", "ibl.specular.pass.mip" + n);
        !st) {
      r.uniforms = saved;
      return st;
    }
  }
  r.specular_cube = std::move(*cube);
  r.specular_view = std::move(*view);
  return {};
}

// The BRDF table does not read the environment, so it runs without one; it is one 2D texture
// written by a single dispatch layer.
Status generate_brdf_lut(IblRenderer& r, WGPUDevice device, WGPUQueue queue) {
  const uint32_t size = r.brdf_size();
  auto lut = gpu::create_texture(device, {.label = "ibl.brdf.lut",
                                          .width = size,
                                          .height = size,
                                          .format = WGPUTextureFormat_RGBA16Float,
                                          .usage = kMapUsage});
  if (!lut) return lut.error().message;
  auto view = gpu::create_view(lut->get(), "ibl.brdf.lut.view");
  if (!view) return view.error().message;

  const PrefilterUniforms saved = r.uniforms;
  // brdf_size records the size actually used, which may be an override raised to at least 16.
  r.uniforms.brdf_size = size;
  r.uniforms.sample_count = 1024;
  gpu::ErrorScope scope(device);
  write_uniforms(r, queue);
  const IblPipelines& p = r.programs;
  gpu::BindGroup group = make_bind_group(device, "ibl.brdf.bind_group", p.brdf_layout.get(),
                                         {gpu::buffer_binding(0, r.uniform_buffer.get(), sizeof(PrefilterUniforms)),
                                          gpu::view_binding(1, view->get())});
  Status st;
  // A scope error skips the dispatch; either failure then restores the parameter block.
  if (auto e = scope.finish()) st = "ibl.brdf.pass failed: " + e->message;
  else st = submit_dispatch(device, queue, "ibl.brdf.encoder", "ibl.brdf.pass", p.brdf_pipeline.get(), group.get(),
                            groups_of_8(size), groups_of_8(size), 1);
  if (!st) {
    r.uniforms = saved;
    return st;
  }
  r.brdf_lut = std::move(*lut);
  r.brdf_view = std::move(*view);
  return {};
}

}  // namespace mervane::ibl
