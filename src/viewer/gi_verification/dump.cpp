/*
 * Reads the G-buffer's normal and material targets and the first depth pyramid levels back from
 * the GPU and writes them as PNGs to the report folder. It then derives three checks from those
 * read-backs and from a repeated baseline run. dump_gbuffer goes in order through normals,
 * material and depth levels, then the checks, the pass file and a JSON report of formats, adapter
 * and shader digests. Any failure returns early and leaves the files already written in place.
 */
#include "viewer/gi_verification/dump.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/readback.hpp"
#include "gi_verification/meta.hpp"
#include "gpu/device.hpp"
#include "gpu/names.hpp"
#include "gpu/resources.hpp"
#include "util/atomic_file.hpp"
#include "util/format.hpp"
#include "util/input_file.hpp"
#include "util/png_writer.hpp"
#include "util/saturate.hpp"
#include "util/sha256.hpp"
#include "viewer/gi/baseline.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace {

// Caps the dump at five pyramid levels, or fewer when the pyramid has fewer mips.
constexpr uint32_t kMaxDumpLevels = 5;

// Reads the index-th 16-bit half from a byte span through memcpy, so the data needs no alignment;
// the caller keeps index * 2 + 2 within the span.
uint16_t half_at(std::span<const uint8_t> bytes, size_t index) {
  uint16_t h = 0;
  std::memcpy(&h, bytes.data() + index * 2, 2);
  return h;
}

std::string report_path(const char* name) { return std::string(p5::kP5ReportDir) + "/" + name; }

ChainResult<void> write_png(const char* name, std::span<const uint8_t> rgba, uint32_t w, uint32_t h) {
  return write_png_rgba8(report_path(name), rgba, w, h, PngCompression::Default, PngFilter::Adaptive);
}

// The levels are laid left to right in one image as tall as level 0, with each level's smallest
// depth kept beside it.
struct DepthLevels {
  std::vector<uint8_t> image;  // S x H RGBA8
  uint32_t width = 0;          // S
  std::vector<float> minima;
};

// Copies each of the first levels of the pyramid into a staging buffer and
// lays their grey images side by side.
ChainResult<DepthLevels> read_depth_levels(Viewer& v, const screen_space::DepthPyramid& hzb, uint32_t w, uint32_t h,
                                           float far) {
  WGPUDevice dev = v.device.get();
  const uint32_t levels = std::min(hzb.mip_count, kMaxDumpLevels);
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  DepthLevels out;
  // Each level halves the previous size, never below 1. For 1920 x 1080 the widths are 1920, 960,
  // 480, 240 and 120 (summing to 3720), and the heights fall to 67.
  for (uint32_t l = 0, lw = w, lh = h; l < levels; ++l, lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2)) {
    sizes.emplace_back(lw, lh);
    out.width += lw;
  }
  // The image is zero-filled, so texels below a shorter level stay transparent black.
  out.image.assign(size_t{out.width} * h * 4, 0);
  // The grey is depth over far, clamped to [0, 1]; the 1e-4 floor keeps a zero or negative far
  // from dividing by zero.
  const float scale = std::max(far, 1e-4f);
  uint32_t x0 = 0;
  for (uint32_t l = 0; l < levels; ++l) {
    const auto [lw, lh] = sizes[l];
    // Buffer rows are padded to the alignment that texture-to-buffer copies require, so texels are
    // read at y * row rather than y * lw * 4.
    const uint64_t row = padded_bytes_per_row(uint64_t{lw} * 4);
    auto staging = gpu::create_buffer(dev, "p5.hzb.staging", row * lh, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    if (!staging) return ErrorChain(std::move(staging).error().message);
    auto encoder = gpu::create_command_encoder(dev, "p5.hzb.read.enc");
    if (!encoder) return ErrorChain(std::move(encoder).error().message);
    WGPUTexelCopyTextureInfo src{};
    src.texture = hzb.texture.get();
    src.mipLevel = l;
    src.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo dst{};
    dst.buffer = staging->get();
    dst.layout.offset = 0;
    dst.layout.bytesPerRow = static_cast<uint32_t>(row);
    dst.layout.rowsPerImage = lh;
    const WGPUExtent3D extent{lw, lh, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder->get(), &src, &dst, &extent);
    if (auto done = gpu::submit(dev, v.queue.get(), std::move(*encoder)); !done)
      return ErrorChain(std::move(done).error().message);
    const size_t bytes = static_cast<size_t>(row * lh);
    if (!gpu::map_buffer(dev, staging->get(), WGPUMapMode_Read, 0, bytes).ok()) return ErrorChain("map failed");
    const auto* mapped = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(staging->get(), 0, bytes));
    if (!mapped) {
      wgpuBufferUnmap(staging->get());
      return ErrorChain("map failed");
    }
    float minimum = std::numeric_limits<float>::infinity();
    for (uint32_t y = 0; y < lh; ++y) {
      for (uint32_t x = 0; x < lw; ++x) {
        float d = 0.0f;
        std::memcpy(&d, mapped + y * row + x * 4, 4);
        if (d < minimum || std::isnan(minimum)) minimum = d;
        const auto c = saturating_cast<uint8_t>(std::clamp(d / scale, 0.0f, 1.0f) * 255.0f);
        uint8_t* px = out.image.data() + (size_t{y} * out.width + x0 + x) * 4;
        px[0] = px[1] = px[2] = c;
        px[3] = 255;
      }
    }
    wgpuBufferUnmap(staging->get());
    out.minima.push_back(minimum);
    x0 += lw;
  }
  return out;
}

// Runs the GI baseline passes twice over the current G-buffer and compares
// the two read-backs byte for byte; none when the lit pass is missing.
ChainResult<std::optional<bool>> baseline_repeatable(Viewer& v, uint32_t w, uint32_t h) {
  // Without the lit pipeline, baseline pipeline or baseline texture, the check does not run. An
  // empty optional comes back and the pass file omits its line.
  if (!v.lit_pipeline || !v.gi_baseline.baseline_pipeline || !v.gi_baseline.baseline.texture) return std::optional<bool>();
  std::vector<uint8_t> runs[2];
  // Each run records and submits the baseline passes alone and reads back the Rgba16Float result;
  // equal byte vectors mean the passes are repeatable.
  for (auto& run : runs) {
    auto encoder = gpu::create_command_encoder(v.device.get(), "p5.baseline.repeat.enc");
    if (!encoder) return ErrorChain(std::move(encoder).error().message);
    if (auto rec = record_gi_baseline_passes(v, encoder->get()); !rec)
      return ErrorChain(std::move(rec).error().message).context("baseline run");
    if (auto done = gpu::submit(v.device.get(), v.queue.get(), std::move(*encoder)); !done)
      return ErrorChain(std::move(done).error().message).context("baseline run");
    auto px = read_texture_tight(v.device.get(), v.queue.get(), v.gi_baseline.baseline.texture.get(), w, h,
                                 WGPUTextureFormat_RGBA16Float);
    if (!px) return std::move(px).error().context("read baseline");
    run = std::move(*px);
  }
  return std::optional<bool>(runs[0] == runs[1]);
}

// Hashes the shader file, read up to 64 MiB. An unreadable file is hashed as zero bytes rather
// than failing the dump.
Json shader_digest(const char* path) {
  auto text = read_whole_file(path, 64u << 20);
  const std::vector<uint8_t> bytes = text ? std::move(*text) : std::vector<uint8_t>{};
  return {{"sha256", {{"file", sha256_hex({std::span<const uint8_t>(bytes)})}}}};
}

}  // namespace

// Pixels are 8 bytes (four halves). The loop stops at the first pixel the input cannot cover,
// leaving the rest zero, alpha included. For example, -1 gives 0, 0 gives 127 and 1 gives 255.
std::vector<uint8_t> normals_to_rgba8(std::span<const uint8_t> rgba16f, uint32_t width, uint32_t height) {
  const size_t n = size_t{width} * height;
  std::vector<uint8_t> out(n * 4);
  for (size_t i = 0; i < n && (i + 1) * 8 <= rgba16f.size(); ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const float v = half_to_float(half_at(rgba16f, i * 4 + c));
      out[i * 4 + c] = saturating_cast<uint8_t>(std::clamp(v * 0.5f + 0.5f, 0.0f, 1.0f) * 255.0f);
    }
    out[i * 4 + 3] = 255;
  }
  return out;
}

std::optional<float> normals_len_rms(std::span<const uint8_t> rgba16f) {
  double sum = 0.0;
  size_t count = 0;
  for (size_t i = 0; (i + 1) * 8 <= rgba16f.size(); ++i) {
    float stored[3];
    for (size_t c = 0; c < 3; ++c) stored[c] = half_to_float(half_at(rgba16f, i * 4 + c));
    if (stored[0] == 0.0f && stored[1] == 0.0f && stored[2] == 0.0f) continue;  // the clear: nothing drawn
    double len2 = 0.0;
    for (float v : stored) {
      // Stored (1.0, 0.5, 0.5) decodes to (1, 0, 0), with length 1 and error 0; stored (0.75, 0.5,
      // 0.5) gives length 0.5 and error -0.5.
      const double n = double(v) * 2.0 - 1.0;
      len2 += n * n;
    }
    const double e = std::sqrt(len2) - 1.0;
    sum += e * e;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return static_cast<float>(std::sqrt(sum / double(count)));
}

// Empty and single-level lists pass. Minima 0.5 then 0.49 fail, since 0.5 > 0.49 + 1e-6.
bool depth_minima_monotone(std::span<const float> m) {
  for (size_t j = 0; j + 1 < m.size(); ++j)
    if (m[j] > m[j + 1] + 1e-6f) return false;
  return true;
}

// The optional checks add a line only when measured; the normals line also states whether the RMS
// is within 1e-3.
std::string gbuffer_pass_text(const GbufferChecks& c) {
  std::string text = std::string("depth_min_monotone = ") + fmt::boolean(c.depth_min_monotone) + "\n";
  if (c.normals_len_rms)
    text += "normals_len_rms = " + fmt::fixed(*c.normals_len_rms, 6) + " (<= 1e-3: " +
            fmt::boolean(*c.normals_len_rms <= 1e-3f) + ")\n";
  if (c.baseline_bit_identical)
    text += std::string("baseline_bit_identical = ") + fmt::boolean(*c.baseline_bit_identical) + "\n";
  return text;
}

ChainResult<void> dump_gbuffer(Viewer& v) {
  std::error_code ec;
  std::filesystem::create_directories(std::string(p5::kP5ReportDir), ec);
  if (ec) return ErrorChain(ec.message()).context("creating reports/p5");
  if (!v.effects) return ErrorChain("GI manager not available");
  const screen_space::ScreenSpaceEffectsManager& fx = *v.effects;
  const screen_space::GBuffer& g = fx.gbuffer;
  const uint32_t w = g.config.width, h = g.config.height;
  // Both targets and a non-zero size are needed before any read-back.
  if (w == 0 || h == 0 || !g.normal || !g.material) return ErrorChain("G-buffer has no targets");
  WGPUDevice dev = v.device.get();

  // Normals are read as Rgba16Float and kept for both the PNG and the RMS check.
  auto normals = read_texture_tight(dev, v.queue.get(), g.normal.get(), w, h, WGPUTextureFormat_RGBA16Float);
  if (!normals) return std::move(normals).error().context("read normals");
  if (auto r = write_png("p5_gbuffer_normals.png", normals_to_rgba8(*normals, w, h), w, h); !r) return r;

  auto material = read_texture_tight(dev, v.queue.get(), g.material.get(), w, h, WGPUTextureFormat_RGBA8Unorm);
  if (!material) return std::move(material).error().context("read material");
  if (auto r = write_png("p5_gbuffer_material.png", *material, w, h); !r) return r;

  // Checked only after the normal and material PNGs are written, so those stay on disk if the
  // pyramid is missing.
  if (!fx.hzb || !fx.hzb->texture) return ErrorChain("HZB not initialized");
  auto depth = read_depth_levels(v, *fx.hzb, w, h, v.config.zfar);
  if (!depth) return std::move(depth).error();
  if (auto r = write_png("p5_gbuffer_depth_mips.png", depth->image, depth->width, h); !r) return r;

  GbufferChecks checks;
  checks.depth_min_monotone = depth_minima_monotone(depth->minima);
  checks.normals_len_rms = normals_len_rms(*normals);
  // The repeat check submits the baseline passes itself and runs after all images are written.
  auto repeat = baseline_repeatable(v, w, h);
  if (!repeat) return std::move(repeat).error();
  checks.baseline_bit_identical = *repeat;
  {
    const std::string path = report_path("p5_PASS.txt");
    const std::string text = gbuffer_pass_text(checks);
    // The pass file is committed only after every byte of the text has been written.
    auto file = AtomicFile::create(path);
    if (!file) return ErrorChain(file.error().display()).context("write PASS");
    if (std::fwrite(text.data(), 1, text.size(), file->stream()) != text.size())
      return ErrorChain(IoError::from_errno(errno).display()).context("write PASS");
    if (auto done = file->commit(); !done) return ErrorChain(done.error().display()).context("write PASS");
  }

  // Lists the formats, pyramid mips, adapter name and shader digests; the depth and pyramid
  // formats are fixed strings, not read from the textures.
  Json report = {
      {"width", w},
      {"height", h},
      {"normal_format", gpu::texture_format_name(g.config.normal_format)},
      {"material_format", gpu::texture_format_name(g.config.material_format)},
      {"z_format", "Depth32Float"},
      {"hzb_format", "R32Float"},
      {"hzb_mips", fx.hzb->mip_count},
      {"adapter", v.adapter ? gpu::adapter_facts(v.adapter.get()).name : std::string()},
      {"device_label", "Viewer Device"},
      {"shader_hash",
       {{"hzb_build", shader_digest("shaders/hzb_build.wgsl")},
        {"ssao", shader_digest("shaders/ssao.wgsl")},
        {"gbuffer_common", shader_digest("shaders/gbuffer/common.wgsl")},
        {"gbuffer_pack", shader_digest("shaders/gbuffer/pack.wgsl")}}},
  };
  if (auto r = p5::write_p5_meta_file(report); !r) return r;
  print_line(stdout, "[P5] Wrote reports/p5 artifacts");
  return {};
}

}  // namespace mervane::viewer
