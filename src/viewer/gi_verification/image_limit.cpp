/*
 * Computes the size a verification image is written at and writes it as a PNG under the report
 * directory. write_capped_capture asks capped_capture_size for the target size, resamples the
 * RGBA8 pixels only when either side changed, writes the file, and only after a successful write
 * prints the downscale notice and the path.
 */
#include "viewer/gi_verification/image_limit.hpp"

#include <algorithm>
#include <cmath>

#include "gi_verification/meta.hpp"
#include "gi_verification/metrics.hpp"
#include "util/png_writer.hpp"
#include "util/saturate.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

std::pair<uint32_t, uint32_t> capped_capture_size(uint32_t width, uint32_t height) {
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  // At or below the limit the size is kept. For example, 1920x1080 is 2,073,600 pixels, which is
  // above the limit, so s = sqrt(2,000,000 / 2,073,600) ≈ 0.98209, and the result is 1885x1060.
  if (!(pixels > kCaptureImagePixelLimit)) return {width, height};
  const double s = std::min(1.0, std::sqrt(kCaptureImagePixelLimit / pixels));
  // The floor keeps the product at or under the limit, and the max keeps a thin strip from
  // reaching 0: a side of 1 scaled by 0.45 floors to 0 and becomes 1.
  auto side = [s](uint32_t n) { return std::max(1u, saturating_cast<uint32_t>(std::floor(n * s))); };
  return {side(width), side(height)};
}

ChainResult<void> write_capped_capture(std::span<const uint8_t> image, uint32_t w, uint32_t h,
                                       const std::string& file, const std::string& tag, const std::string& what) {
  const auto [cw, ch] = capped_capture_size(w, h);
  const bool scaled = cw != w || ch != h;
  std::vector<uint8_t> resampled;
  if (scaled) resampled = p5::resample_rgba8(image, w, h, cw, ch);
  const std::string path = std::string(p5::kP5ReportDir) + "/" + file;
  if (auto s = write_png_rgba8(path, scaled ? std::span<const uint8_t>(resampled) : image, cw, ch,
                               PngCompression::Default, PngFilter::Adaptive);
      !s)
    return s;
  // A failed write has already returned, so neither message is printed for it.
  if (scaled)
    print_line(stdout, tag + " downscaled " + what + " capture to " + std::to_string(cw) + "x" + std::to_string(ch) +
                           " (from " + std::to_string(w) + "x" + std::to_string(h) + ")");
  print_line(stdout, "[P5] Wrote " + path);
  return {};
}

}  // namespace mervane::viewer
