/*
 * Builds a clipmap mesh on the CPU: a centre block of c x c cells, then per ring four strips
 * around the previous edge, each ring twice as wide as the one inside it. Vertex and index counts
 * are taken in 128 bits and checked against 32-bit limits, and storage is reserved, before any
 * vertex is written, so oversize requests fail with a message instead of wrapping indices.
 */
#include "terrain/clipmap/clipmap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace mervane::terrain {

namespace {

using Count = unsigned __int128;

// Digits are prepended, so the most significant comes first; the do-while makes 0 give "0".
std::string decimal(Count n) {
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(n % 10)));
    n /= 10;
  } while (n);
  return s;
}

struct Builder {
  ClipmapMesh& mesh;
  float extent;

  // Maps a coordinate to [0, 1] across a terrain centred on the origin, whatever cx and cy are:
  // with extent 1000, p = 250 gives (500 + 250) / 1000 = 0.75, and points past ±500 clamp.
  float tex(float p) const { return std::clamp((extent / 2.0f + p) / extent, 0.0f, 1.0f); }
  void vertex(float x, float y, float morph, float ring) { mesh.vertices.push_back({x, y, tex(x), tex(y), morph, ring}); }
};

// Position k of n along [start, end], never past the far end (NaN gives the end).
float along(float start, float end, float span, uint32_t n, uint32_t k) {
  return std::fmin(start + static_cast<float>(k) * (span / static_cast<float>(n)), end);
}

}  // namespace

float clamp_morph_range(float morph_range) {
  if (!(morph_range >= 0.0f)) return 0.0f;  // NaN too
  if (morph_range > 1.0f) return 1.0f;
  return morph_range;
}

float reduction_percent(uint32_t full_res_triangles, uint32_t clipmap_triangles) {
  if (full_res_triangles == 0) return 0.0f;
  const float full = static_cast<float>(full_res_triangles);
  // Full 100 and clipmap 25 give 75; clipmap 150 gives 0, not -50.
  return std::max(0.0f, (full - static_cast<float>(clipmap_triangles)) / full) * 100.0f;
}

Result<ClipmapMesh, std::string> generate_clipmap(const ClipmapConfig& config, float cx, float cy,
                                                  float terrain_extent) {
  const uint32_t c = config.center_resolution, n = config.ring_resolution, rings = config.ring_count;
  const float m = config.morph_range;
  // A ring is four strips, each of two rows of n + 1 vertices and n quads, hence 8(n + 1) vertices
  // and 24n indices; the defaults give 4225 + 2080 = 6305 vertices and 24576 + 6144 = 30720
  // indices.
  const Count vertex_count = Count(c + 1ull) * (c + 1ull) + Count(8) * rings * (n + 1ull);
  const Count index_count = Count(6) * c * c + Count(24) * rings * n;
  constexpr Count kLimit = std::numeric_limits<uint32_t>::max();
  const std::string too_large_vertices = "clipmap too large: " + decimal(vertex_count) + " vertices";
  if (vertex_count > kLimit) return too_large_vertices;
  if (index_count > kLimit) return "clipmap too large: " + decimal(index_count) + " indices";

  ClipmapMesh mesh;
  // A size within 32 bits can still fail to reserve; that failure gets the same message.
  try {
    mesh.vertices.reserve(size_t(vertex_count));
  } catch (const std::exception&) {  // bad_alloc or length_error
    return too_large_vertices;
  }
  try {
    mesh.indices.reserve(size_t(index_count));
  } catch (const std::exception&) {
    return "clipmap too large: " + decimal(index_count) + " indices";
  }

  Builder b{mesh, terrain_extent};
  // Cells of extent / (8c) make the centre block one eighth of the extent wide, so h0 is extent /
  // 16 and s equals cell.
  const float cell = terrain_extent / (8.0f * static_cast<float>(c));
  const float h0 = cell * static_cast<float>(c) * 0.5f;
  const float s = (h0 + h0) / static_cast<float>(c);
  for (uint32_t j = 0; j <= c; ++j)
    for (uint32_t i = 0; i <= c; ++i)
      b.vertex(cx - h0 + static_cast<float>(i) * s, cy - h0 + static_cast<float>(j) * s, 0.0f, 0.0f);
  for (uint32_t j = 0; j < c; ++j)
    for (uint32_t i = 0; i < c; ++i) {
      const uint32_t a = j * (c + 1) + i, w = c + 1;
      mesh.indices.insert(mesh.indices.end(), {a, a + 1, a + w, a + 1, a + w + 1, a + w});
    }

  // The weight rises from 0 at t = 1 - m to 1 at t = 1 (m = 0.3: 0 on the inner row, 1 on the
  // outer); with m = 0 the test never holds, so nothing is divided by zero.
  auto morph = [m](float t) { return t > 1.0f - m ? (t - (1.0f - m)) / m : 0.0f; };
  float inner = h0;
  // Ring p is 2^p * cell * n wide: with extent 1000 and c = n = 64 it spans 62.5 to 187.5 from the
  // centre, then 187.5 to 437.5.
  for (uint32_t p = 0; p < rings; ++p) {
    // 2^p as a float power: past 2^127 the ring is infinitely wide.
    const float outer = std::ldexp(1.0f, static_cast<int>(std::min<uint32_t>(p, 255))) * cell *
                            static_cast<float>(n) + inner;
    const float ring = static_cast<float>(p);
    struct Strip {
      bool rows;        // rows along x (top, bottom) or columns along y (sides)
      float across[2];  // the fixed coordinate of the two rows
      float t[2];       // radial position of the two rows
    };
    // Top and bottom strips run the full outer width, corners included, while the sides cover only
    // the inner height between them, so the four do not overlap.
    const Strip strips[4] = {{true, {cy + inner, cy + outer}, {0.0f, 1.0f}},
                             {true, {cy - outer, cy - inner}, {1.0f, 0.0f}},
                             {false, {cx - outer, cx - inner}, {1.0f, 0.0f}},
                             {false, {cx + inner, cx + outer}, {0.0f, 1.0f}}};
    for (const Strip& strip : strips) {
      const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
      const float start = strip.rows ? cx - outer : cy - inner;
      const float end = strip.rows ? cx + outer : cy + inner;
      const float span = strip.rows ? 2.0f * outer : 2.0f * inner;
      for (int r = 0; r < 2; ++r)
        for (uint32_t k = 0; k <= n; ++k) {
          const float along_pos = along(start, end, span, n, k);
          if (strip.rows)
            b.vertex(along_pos, strip.across[r], morph(strip.t[r]), ring);
          else
            b.vertex(strip.across[r], along_pos, morph(strip.t[r]), ring);
        }
      const uint32_t w = n + 1;
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t a = base + k;
        mesh.indices.insert(mesh.indices.end(), {a, a + w, a + 1, a + 1, a + w, a + w + 1});
      }
    }
    inner = outer;
  }
  mesh.triangle_count = static_cast<uint32_t>(mesh.indices.size()) / 3;
  mesh.rings_count = rings;
  mesh.full_res_triangles = 32u * c * c;
  return mesh;
}

}  // namespace mervane::terrain
