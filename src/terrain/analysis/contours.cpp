#include "terrain/analysis/contours.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "terrain/analysis/height_grid.hpp"
#include "terrain/analysis/row_split.hpp"

namespace mervane::terrain {

namespace {

enum Edge { kTop, kBottom, kLeft, kRight, kNone };

// Segments per case, first point to second point.
constexpr Edge kCases[16][4] = {
    {kNone, kNone, kNone, kNone},       {kLeft, kTop, kNone, kNone},      {kTop, kRight, kNone, kNone},
    {kLeft, kRight, kNone, kNone},      {kBottom, kLeft, kNone, kNone},   {kBottom, kTop, kNone, kNone},
    {kTop, kRight, kBottom, kLeft},     {kBottom, kRight, kNone, kNone},  {kRight, kBottom, kNone, kNone},
    {kLeft, kTop, kRight, kBottom},     {kTop, kBottom, kNone, kNone},    {kLeft, kBottom, kNone, kNone},
    {kRight, kLeft, kNone, kNone},      {kRight, kTop, kNone, kNone},     {kTop, kLeft, kNone, kNone},
    {kNone, kNone, kNone, kNone},
};

float crossing(float a, float b, float level) {
  return std::fabs(b - a) < 0.000001f ? 0.5f : (level - a) / (b - a);
}

// The segments of cell (r, c) at `level`, appended to `out`.
void contour_cell(const float* top, const float* bottom, size_t r, size_t c, float dx, float dy, float level,
                  std::vector<ContourPiece>& out) {
  const float z00 = top[c], z01 = top[c + 1], z10 = bottom[c], z11 = bottom[c + 1];
  const int index = (z00 >= level) | (z01 >= level) << 1 | (z10 >= level) << 2 | (z11 >= level) << 3;
  if (index == 0 || index == 15) return;
  // A cell with a NaN or infinite corner cannot be interpolated: no segment.
  if (!std::isfinite(z00) || !std::isfinite(z01) || !std::isfinite(z10) || !std::isfinite(z11)) return;
  const float x0 = static_cast<float>(c) * dx, x1 = dx + x0;
  const float y0 = static_cast<float>(r) * dy, y1 = dy + y0;
  auto point = [&](Edge e) -> std::array<float, 2> {
    switch (e) {
      case kTop: return {x0 + crossing(z00, z01, level) * dx, y0};
      case kBottom: return {x0 + crossing(z10, z11, level) * dx, y1};
      case kLeft: return {x0, y0 + crossing(z00, z10, level) * dy};
      default: return {x1, y0 + crossing(z01, z11, level) * dy};
    }
  };
  const Edge* segs = kCases[index];
  for (int s = 0; s < 4 && segs[s] != kNone; s += 2) out.push_back({level, {point(segs[s]), point(segs[s + 1])}});
}

// Rows [r0, r1) of a few levels, out[l] collecting level l's pieces. Per
// level, a byte per sample says "at or above"; a cell can hold a segment
// only where its corners' bytes differ, and runs of eight cells whose
// corners all agree are passed over at once.
void contour_level_batch(const float* h, size_t width, float dx, float dy, std::span<const float> levels, size_t r0,
                         size_t r1, std::span<std::vector<ContourPiece>> out) {
  const size_t cells = width - 1;
  std::vector<uint8_t> above(2 * width * levels.size());
  std::vector<uint8_t> mixed(cells + 8, 0);  // zero tail: the last run reads past the cells
  auto mark = [&](const float* row, uint8_t* dst, float level) {
    for (size_t c = 0; c < width; ++c) dst[c] = row[c] >= level;
  };
  for (size_t l = 0; l < levels.size(); ++l) mark(h + r0 * width, &above[(2 * l) * width], levels[l]);
  for (size_t r = r0; r < r1; ++r) {
    const float* top = h + r * width;
    const float* bottom = top + width;
    const size_t now = (r - r0) & 1;  // which of each level's two byte rows holds row r
    for (size_t l = 0; l < levels.size(); ++l) {
      const uint8_t* a = &above[(2 * l + now) * width];
      uint8_t* b = &above[(2 * l + (now ^ 1)) * width];
      mark(bottom, b, levels[l]);
      for (size_t c = 0; c < cells; ++c) mixed[c] = (a[c] ^ a[c + 1]) | (a[c] ^ b[c]) | (a[c] ^ b[c + 1]);
      for (size_t c = 0; c < cells; c += 8) {
        uint64_t run;
        std::memcpy(&run, &mixed[c], sizeof(run));
        if (!run) continue;
        for (size_t k = c; k < c + 8 && k < cells; ++k)
          if (mixed[k]) contour_cell(top, bottom, r, k, dx, dy, levels[l], out[l]);
      }
    }
  }
}

// Rows [r0, r1) of every level, levels taken in batches whose byte rows
// stay within about a megabyte.
void contour_rows(const float* h, size_t width, float dx, float dy, std::span<const float> levels, size_t r0,
                  size_t r1, std::vector<std::vector<ContourPiece>>& out) {
  const size_t batch = std::max<size_t>(1, (size_t{1} << 20) / (2 * width));
  for (size_t l = 0; l < levels.size(); l += batch) {
    const size_t n = std::min(batch, levels.size() - l);
    contour_level_batch(h, width, dx, dy, levels.subspan(l, n), r0, r1, std::span(out).subspan(l, n));
  }
}

}  // namespace

Result<std::vector<ContourPiece>, std::string> extract_contours(std::span<const float> heights, size_t width,
                                                               size_t height, float dx, float dy,
                                                               std::span<const float> levels) {
  constexpr const char* kTooSmall = "Width and height must be at least 2 for contouring";
  if (auto failed = check_height_grid(heights, width, height, 2, kTooSmall, dx, dy)) return *failed;

  // Each part scans its rows for every level; the parts' pieces are then
  // joined level by level in row order.
  const size_t rows = height - 1;
  const size_t parts = row_parts(rows, heights.size() * levels.size());
  using LevelPieces = std::vector<std::vector<ContourPiece>>;  // one list per level
  std::vector<LevelPieces> found(parts, LevelPieces(levels.size()));
  for_row_parts(rows, parts, [&](size_t p, size_t r0, size_t r1) {
    if (r0 < r1) contour_rows(heights.data(), width, dx, dy, levels, r0, r1, found[p]);
  });
  size_t total = 0;
  for (const auto& part : found)
    for (const auto& pieces : part) total += pieces.size();
  std::vector<ContourPiece> out;
  out.reserve(total);
  for (size_t l = 0; l < levels.size(); ++l)
    for (const auto& part : found) out.insert(out.end(), part[l].begin(), part[l].end());
  return out;
}

}  // namespace mervane::terrain
