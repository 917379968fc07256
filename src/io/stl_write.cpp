/*
 * Writes a mesh as binary STL. Every index is checked against the position count before any file
 * is created. The 84-byte header and the fixed-size facet records are then streamed through an
 * AtomicFile in batches, and the file is committed only when every write succeeded. The optional
 * closed-surface check runs after the commit.
 */
#include "io/stl_write.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "geometry/edge_table.hpp"
#include "util/atomic_file.hpp"

namespace mervane::io {
namespace {

constexpr char kHeaderText[] = "mervane stl export";
// Twelve 4-byte floats and a 2-byte attribute count.
constexpr size_t kFacetBytes = 50;

// One facet: the normal of (B - A) x (C - A), then the three corners, as
// twelve little-endian floats (the byte order of every platform we build
// for) and a zero attribute count.
inline void put_facet(uint8_t* out, const float* a, const float* b, const float* c) {
  const float ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  const float vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  float n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  // A zero-area triangle gives s == 0, and a NaN corner gives a NaN s that fails the comparison,
  // so neither divides by zero nor spreads NaN into the normal.
  const float s = n[2] * n[2] + (n[0] * n[0] + n[1] * n[1]);
  if (s > 0) {
    const float len = std::sqrt(s);
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
  } else {  // degenerate, or not a number
    n[0] = n[1] = n[2] = 0;
  }
  float rec[12] = {n[0], n[1], n[2], a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
  std::memcpy(out, rec, sizeof rec);
  out[48] = out[49] = 0;
}

}  // namespace

bool is_closed_surface(const MeshBuffers& mesh) {
  if (mesh.indices.size() % 3 != 0) return false;
  // use_count is the number of triangles on each edge: a boundary edge gives 1, and an edge shared
  // by three or more triangles gives more than 2.
  const geometry::EdgeTable table = geometry::build_edge_table(mesh.indices, mesh.positions.size());
  for (size_t e = 0; e < table.edge_count(); ++e)
    if (table.use_count(e) != 2) return false;
  return true;
}

Result<bool> write_stl(const std::string& path, const MeshBuffers& mesh, bool validate) {
  const size_t triangles = mesh.triangle_count();
  const size_t positions = mesh.positions.size();
  for (size_t i = 0; i < triangles * 3; ++i)
    if (mesh.indices[i] >= positions)
      return RenderError::render("STL export: index " + std::to_string(mesh.indices[i]) + " out of range (" +
                                 std::to_string(positions) + " positions)");

  auto file = AtomicFile::create(path, 8192);
  if (!file) return output_file_error("STL", path, std::move(file).error());
  // Bytes 0-79 hold the header text, zero-padded and without its terminating NUL; bytes 80-83 hold
  // the triangle count.
  uint8_t header[84] = {};
  std::memcpy(header, kHeaderText, sizeof kHeaderText - 1);
  const auto count = static_cast<uint32_t>(triangles);
  std::memcpy(header + 80, &count, 4);
  bool ok = std::fwrite(header, 1, sizeof header, file->stream()) == sizeof header;

  // Positions are read as packed x, y, z float triples, three floats per vertex index.
  const float* p = reinterpret_cast<const float*>(mesh.positions.data());
  constexpr size_t kBatch = 16384;
  // One reusable buffer of 16384 facets (819200 bytes), so each batch costs one fwrite.
  std::vector<uint8_t> block(kBatch * kFacetBytes);
  for (size_t first = 0; ok && first < triangles; first += kBatch) {
    const size_t n = std::min(kBatch, triangles - first);
    uint8_t* out = block.data();
    for (size_t t = first; t < first + n; ++t, out += kFacetBytes) {
      const uint32_t* tri = mesh.indices.data() + 3 * t;
      put_facet(out, p + 3 * size_t{tri[0]}, p + 3 * size_t{tri[1]}, p + 3 * size_t{tri[2]});
    }
    ok = std::fwrite(block.data(), kFacetBytes, n, file->stream()) == n;
  }
  // fwrite may leave errno at 0; EIO is reported then, so the error always carries a cause.
  if (!ok) return output_file_error("STL", path, IoError::from_errno(errno ? errno : EIO));
  if (auto done = file->commit(); !done) return output_file_error("STL", path, std::move(done).error());
  // Reached only after a successful commit, so false here means "not closed" or "not checked",
  // never a failed write.
  return validate && is_closed_surface(mesh);
}

}  // namespace mervane::io
