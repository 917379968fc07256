/*
 * Keeps an IblRenderer's irradiance cube, specular cube and BRDF table present and bound.
 * ensure_ibl_resources first tries load_ibl_cache; on a miss it runs the precompute passes, builds
 * the runtime bind group with bind_runtime and writes a cache file through store_ibl_cache. Cache
 * payloads move between files and RGBA16Float textures at 8 bytes per texel, mip-major with the
 * six faces of each mip in layer order: the upload functions check a payload's length and write it
 * image by image, and download copies the images into mappable staging buffers, waits for the
 * device and strips the row padding.
 */
#include "lighting/ibl/resources.hpp"

#include <chrono>
#include <cstring>

#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "lighting/ibl/cache_file.hpp"
#include "lighting/ibl/compute.hpp"
#include "lighting/ibl/environment.hpp"
#include "lighting/ibl/precompute.hpp"
#include "util/format.hpp"
#include "util/log.hpp"

namespace mervane::ibl {
namespace {

constexpr const char* kEnvTarget = "mervane::core::ibl::environment";
constexpr const char* kCacheTarget = "mervane::core::ibl::cache";

std::string mib(uint64_t bytes) { return fmt::fixed(static_cast<float>(bytes) * (1.0f / 1048576.0f), 2); }

// Face size at a mip, at least 1: 128 at mip 3 is 16, and 4 at mip 5 is 1.
uint32_t mip_size(uint32_t size, uint32_t m) { return std::max(1u, size >> m); }

enum class LoadOutcome { Hit, Miss };

// Anything that rules out the file (no path, an unusable file, a miss with or without a message)
// becomes a Miss that the caller rebuilds from; only a failed upload of a read payload is an
// error.
Result<LoadOutcome, std::string> load_ibl_cache(IblRenderer& r, WGPUDevice device, WGPUQueue queue) {
  auto path = ibl_cache_file_path(r);
  if (!path) return LoadOutcome::Miss;
  const CacheExpectation want = cache_expectation(r);
  CacheRead read = read_ibl_cache_file(*path, want);
  // Unusable files are logged with their path and treated as a miss, so the rebuild that follows
  // writes a new file there.
  if (read.kind == CacheRead::Kind::Invalid) {
    log::warn(kCacheTarget, "IBL cache file '", *path, "' is not usable, rebuilding: ", read.message);
    return LoadOutcome::Miss;
  }
  if (read.kind == CacheRead::Kind::Miss) {
    if (!read.message.empty()) log::warn(kCacheTarget, read.message);
    return LoadOutcome::Miss;
  }
  const CachePayloads& p = *read.payloads;
  auto irr = upload_cached_cubemap(device, queue, want.irradiance_size, 1, p.irradiance);
  if (!irr) return irr.error();
  auto spec = upload_cached_cubemap(device, queue, want.specular_size, want.specular_mips, p.specular);
  if (!spec) return spec.error();
  auto brdf = upload_cached_brdf_lut(device, queue, want.brdf_size, want.brdf_size, p.brdf);
  if (!brdf) return brdf.error();
  // The renderer's maps are replaced only after all three uploads succeed, so a failure midway
  // leaves the old ones in use.
  r.irradiance_cube = std::move(irr->texture);
  r.irradiance_view = std::move(irr->view);
  r.specular_cube = std::move(spec->texture);
  r.specular_view = std::move(spec->view);
  r.brdf_lut = std::move(brdf->texture);
  r.brdf_view = std::move(brdf->view);
  log::info(kCacheTarget, "IBL cache hit: '", *path, "' (", mib(p.total_bytes()), " MiB) - irradiance_",
            want.irradiance_size, ".cube, prefilter_mips.cube, brdf_", want.brdf_size, ".png");
  return LoadOutcome::Hit;
}

uint64_t unix_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // A clock set before the epoch gives 0 rather than a wrapped unsigned value.
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

// Downloads the three maps at the sizes they were built with and writes the file.
Status store_ibl_cache(IblRenderer& r, WGPUDevice device, WGPUQueue queue) {
  auto path = ibl_cache_file_path(r);
  // Without a cache path nothing is written and the store counts as success.
  if (!path) return {};
  if (!r.irradiance_cube) return std::string("Irradiance texture unavailable");
  if (!r.specular_cube) return std::string("Specular texture unavailable");
  if (!r.brdf_lut) return std::string("BRDF LUT texture unavailable");
  // The recorded sizes and key come from the same expectation load_ibl_cache compares files with.
  const CacheExpectation sizes = cache_expectation(r);
  IblCacheMetadata m;
  m.hdr_path = r.cache->hdr_path;
  m.hdr_width = r.cache->hdr_width;
  m.hdr_height = r.cache->hdr_height;
  m.quality = std::string(quality_name(r.quality));
  m.base_resolution = r.base_resolution;
  m.irradiance_size = sizes.irradiance_size;
  m.specular_size = sizes.specular_size;
  m.specular_mips = sizes.specular_mips;
  m.brdf_size = sizes.brdf_size;
  m.created_unix_secs = unix_seconds();
  m.sha256 = sizes.key;

  // Each download submits its own copies and waits for the device, so storing stalls the caller
  // three times.
  auto irr = download_cubemap(device, queue, r.irradiance_cube.get(), sizes.irradiance_size, 1);
  if (!irr) return irr.error();
  auto spec = download_cubemap(device, queue, r.specular_cube.get(), sizes.specular_size, sizes.specular_mips);
  if (!spec) return spec.error();
  auto brdf = download_brdf_lut(device, queue, r.brdf_lut.get(), sizes.brdf_size);
  if (!brdf) return brdf.error();
  if (auto st = write_ibl_cache_file(*path, m, *irr, *spec, *brdf); !st) return st.error();
  log::info(kCacheTarget, "Wrote IBL cache '", *path, "' (", mib(irr->size() + spec->size() + brdf->size()), " MiB)");
  return {};
}

Status bind_runtime(IblRenderer& r, WGPUDevice device) {
  // The group is rebuilt only when all three views exist; resources_ready is set whether or not it
  // was.
  if (r.specular_view && r.irradiance_view && r.brdf_view) {
    gpu::ErrorScope scope(device);
    gpu::BindGroup group = make_bind_group(device, "ibl.runtime.pbr.bind_group", r.programs.runtime_layout.get(),
                                           {gpu::view_binding(0, r.specular_view.get()),
                                            gpu::view_binding(1, r.irradiance_view.get()),
                                            gpu::sampler_binding(2, r.programs.runtime_sampler.get()),
                                            gpu::view_binding(3, r.brdf_view.get())});
    // The group is assigned only when the scope reports no error, so a failed creation keeps the
    // previous group.
    if (auto e = scope.finish()) return "failed to create ibl.runtime.pbr.bind_group: " + e->message;
    r.runtime_bind_group = std::move(group);
  }
  r.resources_ready = true;
  return {};
}

}  // namespace

Status ensure_ibl_resources(IblRenderer& r, WGPUDevice device, WGPUQueue queue) {
  // The default environment is uploaded only when none was, because the cube passes sample the
  // environment view.
  if (!r.environment_cube) {
    const DefaultEnvironment env = default_environment();
    if (auto st = upload_environment(r, device, queue, env.data, env.width, env.height); !st) return st;
  }
  auto loaded = load_ibl_cache(r, device, queue);
  if (!loaded) return loaded.error();
  // A hit skips the precompute passes and the store.
  if (*loaded == LoadOutcome::Hit) return bind_runtime(r, device);

  log::info(kEnvTarget, "IBL cache miss: building irradiance_", r.irradiance_size(), ".cube, prefilter_mips.cube, brdf_",
            r.brdf_size(), ".png");
  // The passes stop at the first failure; maps made by earlier passes stay replaced and
  // bind_runtime is not reached.
  if (auto st = generate_irradiance_map(r, device, queue); !st) return st;
  if (auto st = generate_specular_map(r, device, queue); !st) return st;
  if (auto st = generate_brdf_lut(r, device, queue); !st) return st;
  if (auto st = bind_runtime(r, device); !st) return st;
  // A failed store is only logged, so the maps already built and bound stay usable.
  if (auto st = store_ibl_cache(r, device, queue); !st) log::warn(kEnvTarget, "Failed to write IBL cache: ", st.error());
  return {};
}

// Writes each mip's six faces from consecutive slices of the payload, then makes one Cube view
// over all mips.
Result<TextureAndView, std::string> upload_cached_cubemap(WGPUDevice device, WGPUQueue queue, uint32_t size,
                                                          uint32_t mips, std::span<const uint8_t> payload) {
  // The length is checked against cube_payload_bytes before any texture is made.
  if (payload.size() != cube_payload_bytes(size, mips)) return std::string("IBL cache cubemap payload size mismatch");
  auto t = gpu::create_texture(device, {.label = "ibl.cache.cubemap",
                                        .width = size,
                                        .height = size,
                                        .depth_or_layers = 6,
                                        .format = WGPUTextureFormat_RGBA16Float,
                                        .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding,
                                        .mip_levels = mips});
  if (!t) return t.error().message;
  size_t offset = 0;
  for (uint32_t m = 0; m < mips; ++m) {
    const uint32_t s = mip_size(size, m);
    for (uint32_t f = 0; f < 6; ++f) {
      // RGBA16Float is 8 bytes per texel: a 128 face takes 131072 bytes at mip 0 and 32768 at mip
      // 1.
      const size_t bytes = static_cast<size_t>(s) * s * 8;
      if (auto st = write_half_rows(device, queue, t->get(), payload.subspan(offset, bytes), s, s, f, m); !st)
        return "failed to upload ibl.cache.cubemap: " + st.error().message;
      // The offset walks mips in order and faces within each mip, the same order download
      // produces.
      offset += bytes;
    }
  }
  auto v = gpu::create_view(t->get(), "ibl.cache.cubemap.view",
                            {.dimension = WGPUTextureViewDimension_Cube, .mip_count = mips, .layer_count = 6});
  if (!v) return v.error().message;
  return TextureAndView{std::move(*t), std::move(*v)};
}

Result<TextureAndView, std::string> upload_cached_brdf_lut(WGPUDevice device, WGPUQueue queue, uint32_t width,
                                                           uint32_t height, std::span<const uint8_t> payload) {
  // Computed in 64 bits; a 512 by 512 table is 2097152 bytes.
  if (payload.size() != static_cast<uint64_t>(width) * height * 8)
    return std::string("IBL cache BRDF payload size mismatch");
  auto t = gpu::create_texture(device, {.label = "ibl.cache.brdf",
                                        .width = width,
                                        .height = height,
                                        .format = WGPUTextureFormat_RGBA16Float,
                                        .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!t) return t.error().message;
  // The table is one 2D image, so write_half_rows gets no face or mip.
  if (auto st = write_half_rows(device, queue, t->get(), payload, width, height); !st)
    return "failed to upload ibl.cache.brdf: " + st.error().message;
  auto v = gpu::create_view(t->get(), "ibl.cache.brdf.view");
  if (!v) return v.error().message;
  return TextureAndView{std::move(*t), std::move(*v)};
}

namespace {

// One mappable buffer per mip holding all of its layers, each layer pitch * size bytes.
struct Staging {
  gpu::Buffer buffer;
  uint32_t size;   // face size
  uint32_t pitch;  // padded row
  uint32_t layers;
};

// Copies the listed (mip, layer count) images into staging buffers with one
// submission, maps them all and returns the texels with tight rows.
Result<std::vector<uint8_t>, std::string> download(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                   uint32_t size, uint32_t mips, uint32_t layers,
                                                   const char* encoder_label, bool per_mip_labels,
                                                   const char* buffer_label) {
  // The scope covers the encoder, staging buffers and copy commands, and is checked once before
  // submitting.
  gpu::ErrorScope scope(device);
  auto encoder = gpu::create_command_encoder(device, encoder_label);
  if (!encoder) return encoder.error().message;
  std::vector<Staging> stages;
  for (uint32_t m = 0; m < mips; ++m) {
    const uint32_t s = mip_size(size, m);
    // WebGPU needs bytesPerRow of texture-to-buffer copies to be a multiple of 256, so a 16-texel
    // row of 128 bytes is padded while a 32-texel row of 256 bytes is not.
    const uint32_t pitch = static_cast<uint32_t>(padded_bytes_per_row(static_cast<uint64_t>(s) * 8));
    const std::string label = per_mip_labels ? std::string(buffer_label) + std::to_string(m) : buffer_label;
    auto buffer = gpu::create_buffer(device, label, static_cast<uint64_t>(pitch) * s * layers,
                                     WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    if (!buffer) return buffer.error().message;
    for (uint32_t f = 0; f < layers; ++f) {
      WGPUTexelCopyTextureInfo src{};
      src.texture = texture;
      src.mipLevel = m;
      src.origin = {0, 0, f};
      src.aspect = WGPUTextureAspect_All;
      WGPUTexelCopyBufferInfo dst{};
      dst.buffer = buffer->get();
      // Layer f lands after f full images at the padded pitch, and origin z picks the array layer.
      dst.layout.offset = static_cast<uint64_t>(f) * pitch * s;
      dst.layout.bytesPerRow = pitch;
      dst.layout.rowsPerImage = s;
      WGPUExtent3D extent{s, s, 1};
      wgpuCommandEncoderCopyTextureToBuffer(encoder->get(), &src, &dst, &extent);
    }
    stages.push_back({std::move(*buffer), s, pitch, layers});
  }
  if (auto e = scope.finish()) return "cache download failed: " + e->message;
  if (auto st = gpu::submit(device, queue, std::move(*encoder)); !st) return "cache download failed: " + st.error().message;
  // Mapping follows a full wait, so the copies have finished before any buffer is read.
  gpu::wait_idle(device);

  std::vector<uint8_t> out;
  for (Staging& st : stages) {
    // Each stage maps its whole buffer, padding included.
    const uint64_t bytes = static_cast<uint64_t>(st.pitch) * st.size * st.layers;
    gpu::MapOutcome mapped = gpu::map_buffer(device, st.buffer.get(), WGPUMapMode_Read, 0, bytes);
    if (!mapped.ok())
      return "cache download mapping failed" + (mapped.message.empty() ? std::string() : ": " + mapped.message);
    // A null range is unmapped before failing so the buffer is not left mapped.
    const auto* data = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(st.buffer.get(), 0, bytes));
    if (!data) {
      wgpuBufferUnmap(st.buffer.get());
      return std::string("cache download mapping failed");
    }
    const uint32_t row = st.size * 8;
    // When rows need no padding the buffer is appended at once; otherwise each of the size *
    // layers rows is appended without its padding, so a 16-texel row keeps 128 of its pitch bytes.
    if (row == st.pitch) {
      out.insert(out.end(), data, data + bytes);
    } else {
      for (uint64_t y = 0; y < static_cast<uint64_t>(st.size) * st.layers; ++y)
        out.insert(out.end(), data + y * st.pitch, data + y * st.pitch + row);
    }
    wgpuBufferUnmap(st.buffer.get());
  }
  return out;
}

}  // namespace

Result<std::vector<uint8_t>, std::string> download_cubemap(WGPUDevice device, WGPUQueue queue, WGPUTexture cube,
                                                           uint32_t size, uint32_t mips) {
  // Six layers, with the mip number appended to each staging buffer label.
  return download(device, queue, cube, size, mips, 6, "ibl.download.cubemap.encoder", true,
                  "ibl.download.cubemap.buffer.mip");
}

Result<std::vector<uint8_t>, std::string> download_brdf_lut(WGPUDevice device, WGPUQueue queue, WGPUTexture lut,
                                                            uint32_t size) {
  // One mip and one layer, with a single buffer label.
  return download(device, queue, lut, size, 1, 1, "ibl.download.brdf.encoder", false, "ibl.download.brdf.buffer");
}

}  // namespace mervane::ibl
