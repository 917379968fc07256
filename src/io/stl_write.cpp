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
constexpr size_t kFacetBytes = 50;

// Little-endian on every platform we build for; memcpy keeps it unaligned-safe.
void put_f32s(uint8_t*& out, const float* v, int n) {
  std::memcpy(out, v, sizeof(float) * n);
  out += sizeof(float) * n;
}

Vec3f facet_normal(Vec3f a, Vec3f b, Vec3f c) {
  const Vec3f u = b - a, v = c - a;
  const Vec3f n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const float s = n.z * n.z + (n.x * n.x + n.y * n.y);
  if (!(s > 0)) return {0, 0, 0};
  const float len = std::sqrt(s);
  return {n.x / len, n.y / len, n.z / len};
}

}  // namespace

bool is_closed_surface(const MeshBuffers& mesh) {
  if (mesh.indices.size() % 3 != 0) return false;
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
  if (!file) return RenderError::io(std::move(file).error());
  uint8_t header[84] = {};
  std::memcpy(header, kHeaderText, sizeof kHeaderText - 1);
  const auto count = static_cast<uint32_t>(triangles);
  std::memcpy(header + 80, &count, 4);
  bool ok = std::fwrite(header, 1, sizeof header, file->stream()) == sizeof header;

  constexpr size_t kBatch = 4096;
  std::vector<uint8_t> block(kBatch * kFacetBytes);
  for (size_t first = 0; ok && first < triangles; first += kBatch) {
    const size_t n = std::min(kBatch, triangles - first);
    uint8_t* out = block.data();
    for (size_t t = first; t < first + n; ++t) {
      const auto [ia, ib, ic] = mesh.triangle(t);
      const Vec3f a = mesh.positions[ia], b = mesh.positions[ib], c = mesh.positions[ic];
      const Vec3f normal = facet_normal(a, b, c);
      put_f32s(out, &normal.x, 3);
      put_f32s(out, &a.x, 3);
      put_f32s(out, &b.x, 3);
      put_f32s(out, &c.x, 3);
      *out++ = 0;
      *out++ = 0;
    }
    ok = std::fwrite(block.data(), kFacetBytes, n, file->stream()) == n;
  }
  if (!ok) return from_io_error(IoError::from_errno(errno ? errno : EIO));
  if (auto done = file->commit(); !done) return from_io_error(std::move(done).error());
  return validate && is_closed_surface(mesh);
}

}  // namespace mervane::io
