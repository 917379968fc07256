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

// The case index of a cell at `level`; 0 (nothing) when a corner is NaN or
// infinite, since such a cell cannot be interpolated.
int cell_case(float z00, float z01, float z10, float z11, float level) {
  const int index = (z00 >= level) | (z01 >= level) << 1 | (z10 >= level) << 2 | (z11 >= level) << 3;
  if (index == 0 || index == 15) return 0;
  if (!std::isfinite(z00) || !std::isfinite(z01) || !std::isfinite(z10) || !std::isfinite(z11)) return 0;
  return index;
}

// The segments of cell (r, c) at `level`, appended to `out`.
void contour_cell(const float* top, const float* bottom, size_t r, size_t c, float dx, float dy, float level,
                  std::vector<ContourPiece>& out) {
  const float z00 = top[c], z01 = top[c + 1], z10 = bottom[c], z11 = bottom[c + 1];
  const int index = cell_case(z00, z01, z10, z11, level);
  if (index == 0) return;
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

// The number of segments contour_cell gives for cell (r, c) at `level`.
size_t cell_piece_count(const float* top, const float* bottom, size_t c, float level) {
  const int index = cell_case(top[c], top[c + 1], bottom[c], bottom[c + 1], level);
  return index == 0 ? 0 : index == 6 || index == 9 ? 2 : 1;
}

// Calls visit(top, bottom, r, c, l) for each cell of rows [r0, r1) that may
// hold a segment of levels[l]. Per level, a byte per sample says "at or
// above"; a cell can hold a segment only where its corners' bytes differ,
// and runs of eight cells whose corners all agree are passed over at once.
template <class Visit>
void scan_level_batch(const float* h, size_t width, std::span<const float> levels, size_t r0, size_t r1,
                      Visit&& visit) {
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
          if (mixed[k]) visit(top, bottom, r, k, l);
      }
    }
  }
}

// Calls fn(batch_levels, first_level) for consecutive batches of levels
// whose byte rows stay within about a megabyte.
template <class Fn>
void for_level_batches(size_t width, std::span<const float> levels, Fn&& fn) {
  const size_t batch = std::max<size_t>(1, (size_t{1} << 20) / (2 * width));
  for (size_t l = 0; l < levels.size(); l += batch) fn(levels.subspan(l, std::min(batch, levels.size() - l)), l);
}

std::string too_many_pieces(size_t levels, uint64_t at_least, uint64_t limit) {
  return "contours at " + std::to_string(levels) + " levels would produce at least " + std::to_string(at_least) +
         " polylines; the limit is " + std::to_string(limit) + " polylines";
}

}  // namespace

Result<std::vector<ContourPiece>, std::string> extract_contours(std::span<const float> heights, size_t width,
                                                               size_t height, float dx, float dy,
                                                               std::span<const float> levels,
                                                               uint64_t max_pieces) {
  constexpr const char* kTooSmall = "Width and height must be at least 2 for contouring";
  if (auto failed = check_height_grid(heights, width, height, 2, kTooSmall, dx, dy)) return *failed;

  // Both passes go a batch of levels at a time, each batch's rows split over
  // parts. The first, run only when the result could pass the limit, just
  // counts, so an oversized result is refused before anything is kept; the
  // second gathers the batch's pieces per part and
  // level, then joins them level by level in row order.
  const float* h = heights.data();
  const size_t rows = height - 1;
  auto parts_for = [&](size_t n_levels) { return row_parts(rows, heights.size() * n_levels); };
  // A cell gives at most two pieces a level: when that bound fits, nothing
  // needs counting.
  const uint64_t most_per_level = 2 * uint64_t{rows} * (width - 1);
  const bool may_exceed = levels.size() > max_pieces / most_per_level;
  uint64_t total = 0;
  bool refused = false;
  for_level_batches(width, levels, [&](std::span<const float> batch, size_t) {
    if (refused || !may_exceed) return;
    const size_t parts = parts_for(batch.size());
    std::vector<uint64_t> counts(parts, 0);
    for_row_parts(rows, parts, [&](size_t p, size_t r0, size_t r1) {
      if (r0 < r1)
        scan_level_batch(h, width, batch, r0, r1, [&](const float* top, const float* bottom, size_t, size_t c,
                                                      size_t l) { counts[p] += cell_piece_count(top, bottom, c, batch[l]); });
    });
    for (uint64_t n : counts) total += n;
    refused = total > max_pieces;
  });
  if (refused) return too_many_pieces(levels.size(), total, max_pieces);

  std::vector<ContourPiece> out;
  if (may_exceed) out.reserve(total);
  for_level_batches(width, levels, [&](std::span<const float> batch, size_t) {
    const size_t parts = parts_for(batch.size());
    using LevelPieces = std::vector<std::vector<ContourPiece>>;  // one list per level of the batch
    std::vector<LevelPieces> found(parts, LevelPieces(batch.size()));
    for_row_parts(rows, parts, [&](size_t p, size_t r0, size_t r1) {
      if (r0 < r1)
        scan_level_batch(h, width, batch, r0, r1, [&](const float* top, const float* bottom, size_t r, size_t c,
                                                      size_t l) { contour_cell(top, bottom, r, c, dx, dy, batch[l], found[p][l]); });
    });
    for (size_t l = 0; l < batch.size(); ++l)
      for (const auto& part : found) out.insert(out.end(), part[l].begin(), part[l].end());
  });
  return out;
}

}  // namespace mervane::terrain
