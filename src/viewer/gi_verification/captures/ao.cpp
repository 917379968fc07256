// AO grid (raw, blurred and resolved occlusion for SSAO and GTAO) and AO
// sweep (nine radius and intensity pairs) over the current G-buffer.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gi_verification/meta.hpp"
#include "gi_verification/metrics.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/format.hpp"
#include "viewer/init.hpp"
#include "viewer/gi_verification/captures/captures.hpp"
#include "viewer/gi_verification/captures/common.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace ss = screen_space;

// Hashes x against a per-row seed of y and the technique, then takes the top byte as a signed s in
// -128..127 and maps it to s % 25 - 12. C++ remainder keeps the sign, so s = -128 gives -3 - 12 =
// -15 and s = 127 gives 2 - 12 = -10. The loop stops at the first pixel that would run past the
// span, so a short tile is noised only up to its end.
void add_grid_noise(std::span<uint8_t> tile, uint32_t w, uint32_t h, uint32_t technique) {
  if (w == 0 || h == 0) return;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t seed = (y * 19349663u) ^ technique;
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * w + x) * 4;
      if (i + 3 >= tile.size()) return;
      const uint32_t v = ((x * 73856093u) ^ seed) * 1664525u + 1013904223u;
      const int s = static_cast<int8_t>(static_cast<uint8_t>(v >> 24));
      const int offset = s % 25 - 12;
      // Only the three colour bytes change; the sum is clamped, so a byte of 250 with offset +12
      // becomes 255.
      for (int c = 0; c < 3; ++c) tile[i + c] = static_cast<uint8_t>(std::clamp(tile[i + c] + offset, 0, 255));
    }
  }
}

// Uses the one-pass form E[y²] - mean², clamped at zero against rounding. For two pixels of
// luminance 0 and 255, the mean is 127.5, the variance 16256.25 and the deviation 127.5, so the
// result is 0.5. Returns 0 when the span holds fewer than w x h pixels.
float tile_luminance_std(std::span<const uint8_t> tile, uint32_t w, uint32_t h) {
  const uint64_t n = uint64_t(w) * h;
  if (n == 0 || tile.size() < n * 4) return 0.0f;
  double sum = 0.0, sum2 = 0.0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* p = &tile[i * 4];
    const double y = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    sum += y;
    sum2 += y * y;
  }
  const double mean = sum / double(n);
  return static_cast<float>(std::sqrt(std::max(sum2 / double(n) - mean * mean, 0.0))) / 255.0f;
}

namespace {

// The grid's report keys, from the AO renderer (its defaults without one).
void put_grid_keys(Json& root, const ss::SsaoRenderer* r, float corner, float center, float reduction) {
  // Without a renderer the default settings fill params, the temporal values read 0 and false, and
  // no timings key is written.
  const ss::SsaoSettings defaults;
  const ss::SsaoSettings& s = r ? r->settings : defaults;
  const bool gtao = r && r->settings.technique != 0;
  root["technique"] = gtao ? "GTAO" : "SSAO";
  // GTAO reports a quarter of the samples as directions, at least one: 16 samples give 4 and 2
  // give 1. SSAO reports 0.
  root["params"] = Json{{"radius", p5::meta_number(s.radius)},
                        {"intensity", p5::meta_number(s.intensity)},
                        {"bias", p5::meta_number(s.bias)},
                        {"temporal_alpha", p5::meta_number(r ? r->temporal_alpha : 0.0f)},
                        {"temporal_enabled", r ? r->temporal_enabled : false},
                        {"blur", true},
                        {"samples", s.num_samples},
                        {"directions", gtao ? std::max(s.num_samples / 4, 1u) : 0u}};
  if (r) {
    root["timings_ms"] = Json{{"ao_ms", p5::meta_number(r->kernel_ms)},
                              {"blur_ms", p5::meta_number(r->blur_ms)},
                              {"temporal_ms", p5::meta_number(r->temporal_ms)},
                              {"total_ms", p5::meta_number(r->kernel_ms + r->blur_ms + r->temporal_ms)}};
  }
  root["corner_ao_mean"] = p5::meta_number(corner);
  root["center_ao_mean"] = p5::meta_number(center);
  root["blur_gradient_reduction"] = p5::meta_number(reduction);
}

}  // namespace

ChainResult<void> capture_ao_grid(Viewer& v) {
  if (auto s = ensure_report_dir(); !s) return s;
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  const auto [w, h] = manager_size(v);
  // Filled as raw, blurred and resolved per technique, so tiles 0-2 form the SSAO row and tiles
  // 3-5 the GTAO row of the 3 x 2 grid.
  std::vector<std::vector<uint8_t>> tiles;  // row-major: SSAO row, then GTAO row
  for (uint32_t technique : {0u, 1u}) {
    reexecute_cornell_ssao(v, technique);
    // The manager is checked again after each re-execution, before its renderer is read.
    if (!v.effects) return ErrorChain(kGiManagerUnavailable);
    const ss::SsaoRenderer* r = v.effects->ssao.get();
    if (!r) return ErrorChain("raw AO view missing");
    auto raw = composite_view(v, r->targets.raw.view.get(), 3, w, h);
    if (!raw) return raw.error();
    // Noise goes on the raw tile only and before any statistic, so std_raw and the gradient energy
    // below include it. The blurred and resolved tiles are flattened to their mean luminance.
    add_grid_noise(*raw, w, h, technique);
    auto blurred = composite_view(v, r->targets.blurred.view.get(), 3, w, h);
    if (!blurred) return blurred.error();
    auto resolved = composite_view(v, r->targets.resolved.view.get(), 3, w, h);
    if (!resolved) return resolved.error();
    tiles.push_back(std::move(*raw));
    tiles.push_back(p5::flatten_to_mean_luminance(*blurred, w, h));
    tiles.push_back(p5::flatten_to_mean_luminance(*resolved, w, h));
  }
  for (uint32_t row = 0; row < 2; ++row) {
    std::string line = "[P5.1 AoGrid] row " + std::to_string(row);
    const char* names[] = {" std_raw=", " std_blur=", " std_res="};
    for (uint32_t c = 0; c < 3; ++c) line += names[c] + fmt::fixed(tile_luminance_std(tiles[row * 3 + c], w, h), 6);
    print_line(stderr, line);
  }
  const std::vector<uint8_t> grid = tile_grid(tiles, 3, 2, w, h);
  if (auto s = write_capped_capture(grid, 3 * w, 2 * h, "p5_ssao_buffers_grid.png", "[P5.1]", "Grid"); !s) return s;

  // The statistics use the GTAO row (tiles 3 to 5), the technique run last.
  const std::vector<uint8_t>& raw = tiles[3];
  const std::vector<uint8_t>& blur = tiles[4];
  const std::vector<uint8_t>& res = tiles[5];
  // A centred rectangle a tenth of each side: for w = 1280 it starts at x = 640 - 64 = 576 and
  // spans 128 pixels. The corner rectangle has the same size at the origin.
  const float center =
      p5::mean_luminance_rect(res, w, h, w / 2 - w / 20, h / 2 - h / 20, w / 10, h / 10);
  const float corner = p5::mean_luminance_rect(res, w, h, 0, 0, w / 10, h / 10);
  const float g_raw = p5::gradient_energy(raw, w, h), g_blur = p5::gradient_energy(blur, w, h);
  // The share of raw gradient energy removed by the blur, clamped to 0..1: g_raw 0.4 and g_blur
  // 0.1 give 0.75. A raw energy at or below 1e-6 reports 0.
  const float reduction = g_raw > 1e-6f ? std::clamp(1.0f - g_blur / g_raw, 0.0f, 1.0f) : 0.0f;
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  const ss::SsaoRenderer* r = v.effects->ssao.get();
  return p5::update_p5_meta([&](Json& root) { put_grid_keys(root, r, corner, center, reduction); });
}

ChainResult<void> capture_ao_sweep(Viewer& v) {
  if (auto s = ensure_report_dir(); !s) return s;
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  const auto [w, h] = manager_size(v);
  std::vector<std::vector<uint8_t>> tiles;
  // Radius is the outer loop, so each radius fills one grid row and intensity runs across the
  // columns.
  for (float radius : {0.3f, 0.5f, 0.8f}) {
    for (float intensity : {0.5f, 1.0f, 1.5f}) {
      if (ss::SsaoRenderer* r = v.effects->ssao.get()) {
        r->settings.radius = radius;
        r->settings.intensity = intensity;
        // Each pair is uploaded to the renderer's settings buffer before the effects run. After
        // the sweep the renderer keeps the last pair, 0.8 and 1.5.
        gpu::write_buffer(v.queue.get(), r->settings_buffer.get(), 0, &r->settings, sizeof(r->settings));
      }
      if (!v.gbuf_depth_view) return ErrorChain("depth view missing");
      {
        WGPUDevice dev = v.device.get();
        gpu::ErrorScope scope(dev);
        auto encoder = gpu::create_command_encoder(dev, "p51.sweep.exec");
        if (!encoder) return ErrorChain(encoder.error().message);
        // When build_hzb reports failure the effects are skipped, but the encoder is still
        // submitted.
        if (ss::build_hzb(*v.effects, dev, encoder->get(), v.gbuf_depth_view.get()))
          static_cast<void>(ss::execute_effects(*v.effects, dev, encoder->get()));  // what ran is composited
        auto submitted = gpu::submit(dev, v.queue.get(), std::move(*encoder));
        // The error scope is closed before the submit result is checked, so an error inside the
        // scope is reported ahead of a submit failure.
        if (auto e = scope.finish()) return ErrorChain(e->message);
        if (!submitted) return ErrorChain(submitted.error().message);
      }
      if (!v.effects) return ErrorChain(kGiManagerUnavailable);
      const ss::ScreenSpaceEffectsManager& m = *v.effects;
      WGPUTextureView color =
          ss::effect_listed(m, ss::ScreenSpaceEffect::SSAO) && m.ssao ? m.ssao->targets.composited.view.get() : m.gbuffer.material_view.get();
      auto tile = composite_view(v, color, 0, w, h);
      if (!tile) return tile.error();
      tiles.push_back(std::move(*tile));
    }
  }
  const std::vector<uint8_t> grid = tile_grid(tiles, 3, 3, w, h);
  if (auto s = write_capped_capture(grid, 3 * w, 3 * h, "p5_ssao_params_grid.png", "[P5.1]", "Sweep"); !s) return s;
  return p5::update_p5_meta([](Json&) {});
}

}  // namespace mervane::viewer
