/*
 * Builds a latitude-longitude unit sphere whose vertices carry analytic tangent frames: one row of
 * sectors + 1 vertices per ring, then two triangles per quad between neighbouring rings, except at
 * the pole rings, which contribute one each.
 */
#include "offscreen/sphere.hpp"

#include <algorithm>
#include <cmath>

namespace mervane::offscreen {
namespace {

constexpr float kPi = 3.14159265358979323846f;

void store3(float* dst, float x, float y, float z) {
  dst[0] = x;
  dst[1] = y;
  dst[2] = z;
}

// v / |v|, or zero when |v|² is zero.
void store_normalized(float* dst, float x, float y, float z) {
  float len2 = x * x + y * y + z * z;
  if (len2 == 0.0f) {
    store3(dst, 0.0f, 0.0f, 0.0f);
    return;
  }
  float len = std::sqrt(len2);
  store3(dst, x / len, y / len, z / len);
}

}  // namespace

SphereMesh generate_tbn_sphere(uint32_t sectors, uint32_t stacks) {
  // Clamps to the smallest meshes that still enclose a volume; the reserve sizes below equal the
  // exact counts, e.g. 3 sectors and 2 stacks give 12 vertices and 18 indices.
  sectors = std::max<uint32_t>(sectors, 3);
  stacks = std::max<uint32_t>(stacks, 2);

  SphereMesh mesh;
  mesh.vertices.reserve(static_cast<size_t>(stacks + 1) * (sectors + 1));
  mesh.indices.reserve(static_cast<size_t>(6) * sectors * (stacks - 1));

  const float sector_step = 2.0f * kPi / static_cast<float>(sectors);
  const float stack_step = kPi / static_cast<float>(stacks);
  const float half_pi = kPi / 2.0f;

  for (uint32_t i = 0; i <= stacks; ++i) {
    // phi runs from +pi/2 at ring 0 down to -pi/2 at the last ring, so y = sin(phi) goes from +1
    // to -1.
    const float phi = half_pi - static_cast<float>(i) * stack_step;
    const float c = std::cos(phi);
    const float s = std::sin(phi);
    // The seam column j = sectors repeats j = 0 in position but has u = 1, so texture coordinates
    // do not wrap back across a triangle.
    for (uint32_t j = 0; j <= sectors; ++j) {
      const float theta = static_cast<float>(j) * sector_step;
      const float ct = std::cos(theta);
      const float st = std::sin(theta);
      TbnVertex v{};
      const float x = c * ct, y = s, z = c * st;
      store3(v.position, x, y, z);
      store3(v.normal, x, y, z);
      v.uv[0] = static_cast<float>(j) / static_cast<float>(sectors);
      v.uv[1] = static_cast<float>(i) / static_cast<float>(stacks);
      // The tangent is the derivative of the position in theta and has length c, so near the poles
      // it is tiny and normalisation rescales it; an exactly zero tangent stays zero and makes the
      // bitangent zero too.
      store_normalized(v.tangent, -c * st, 0.0f, c * ct);
      const float* n = v.normal;
      const float* t = v.tangent;
      // bitangent = normal x tangent, written out component by component.
      store_normalized(v.bitangent, n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2],
                       n[0] * t[1] - n[1] * t[0]);
      mesh.vertices.push_back(v);
    }
  }

  for (uint32_t i = 0; i < stacks; ++i) {
    const uint32_t k1 = i * (sectors + 1);
    const uint32_t k2 = k1 + sectors + 1;
    for (uint32_t j = 0; j < sectors; ++j) {
      // Ring 0 collapses to the top pole, so its upper triangle is skipped; the last ring is the
      // bottom pole, so its lower triangle is skipped.
      if (i != 0) mesh.indices.insert(mesh.indices.end(), {k1 + j, k1 + j + 1, k2 + j});
      if (i != stacks - 1) mesh.indices.insert(mesh.indices.end(), {k1 + j + 1, k2 + j + 1, k2 + j});
    }
  }
  return mesh;
}

}  // namespace mervane::offscreen
