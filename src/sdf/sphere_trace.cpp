/*
 * Renders an SDF scene into an RGBA8 image by sphere tracing. A pinhole camera basis is built from
 * origin, target and up, and one ray per pixel centre is marched through a single shared
 * SdfEvaluator. Each hit's material id picks a palette colour, and misses get kBackground.
 * image_bytes gives the buffer size the caller must supply.
 */
#include "sdf/sphere_trace.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "path_tracing/camera.hpp"
#include "sdf/operations.hpp"

namespace mervane::sdf {
namespace {

constexpr float kStartT = 0.001f;
constexpr float kHitDistance = 0.001f;
constexpr float kMaxDistance = 100.0f;
constexpr float kMinStep = 0.0001f;
constexpr int kMaxSteps = 128;
constexpr float kDegreesToRadians = 0.017453292f;

Vec3f normalized_or(Vec3f v, Vec3f fallback) {
  const Vec3f n = path_tracing::normalize_or_zero(v);
  // Uses the fallback when normalizing the input gives a zero vector.
  return n == Vec3f{} ? fallback : n;
}

struct Basis {
  Vec3f forward, right, up;
};

Basis camera_basis(const TraceCamera& c) {
  Basis b;
  b.forward = normalized_or(c.target - c.origin, {0.0f, 0.0f, -1.0f});
  const Vec3f world_up = normalized_or(c.up, {0.0f, 1.0f, 0.0f});
  // When forward is parallel to up, the cross product is zero and right falls back to +X.
  b.right = normalized_or(cross(b.forward, world_up), {1.0f, 0.0f, 0.0f});
  b.up = normalized_or(cross(b.right, b.forward), {0.0f, 1.0f, 0.0f});
  return b;
}

// The material id of the first hit along origin + dir t, if any.
std::optional<uint32_t> march(SdfEvaluator& eval, Vec3f origin, Vec3f dir) {
  float t = kStartT;
  for (int step = 0; step < kMaxSteps; ++step) {
    // Written as a negated comparison so that a NaN t also stops the march.
    if (!(t < kMaxDistance)) return std::nullopt;
    const CsgResult r = eval.evaluate(origin + dir * t);
    // A hit is any distance below the threshold, including a negative one when the ray starts
    // inside a solid.
    if (r.distance < kHitDistance) return r.material_id;
    t += std::fmax(std::fabs(r.distance), kMinStep);  // fmax: a NaN distance steps by kMinStep
  }
  return std::nullopt;
}

}  // namespace

std::array<uint8_t, 4> material_colour(uint32_t id) {
  static constexpr std::array<uint8_t, 4> palette[] = {
      {230, 153, 76, 255}, {204, 51, 51, 255}, {51, 204, 51, 255}, {51, 51, 204, 255}, {210, 210, 210, 255}};
  // An id past the palette reuses the first colour.
  return id < std::size(palette) ? palette[id] : palette[0];
}

std::optional<size_t> image_bytes(uint32_t width, uint32_t height) {
  const uint64_t pixels = uint64_t{width} * height;  // < 2^64
  // The INT64_MAX/4 bound keeps pixels*4 from overflowing uint64, and the SIZE_MAX test ensures
  // the byte count fits in size_t.
  if (pixels > uint64_t(INT64_MAX) / 4 || pixels * 4 > SIZE_MAX) return std::nullopt;
  return static_cast<size_t>(pixels * 4);
}

void sphere_trace(const SdfScene& scene, const TraceCamera& camera, uint32_t width, uint32_t height, uint8_t* rgba) {
  const Basis basis = camera_basis(camera);
  const float half_h = std::tan(camera.fov_degrees * kDegreesToRadians * 0.5f);
  // half_w follows the aspect ratio. For example, 1920x1080 at 90 degrees gives half_h = 1 and
  // half_w ≈ 1.78.
  const float half_w = static_cast<float>(width) / static_cast<float>(height) * half_h;
  // Without primitives or nodes, every pixel is background and no march runs.
  const bool empty = scene.primitives.empty() || scene.nodes.empty();
  SdfEvaluator eval(scene);
  for (uint32_t y = 0; y < height; ++y) {
    // v runs from near +half_h on the top row to near -half_h on the bottom, sampled at pixel
    // centres.
    const float v = ((1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(height)) * 2.0f - 1.0f) * half_h;
    // rgba must hold image_bytes(width, height) bytes, since rows are packed at width*4 with no
    // padding.
    uint8_t* row = rgba + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      const float u = ((static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f) * half_w;
      const Vec3f dir = normalized_or(basis.forward + basis.right * u + basis.up * v, basis.forward);
      const std::optional<uint32_t> hit = empty ? std::nullopt : march(eval, camera.origin, dir);
      const std::array<uint8_t, 4> colour = hit ? material_colour(*hit) : kBackground;
      std::memcpy(row + size_t{x} * 4, colour.data(), 4);
    }
  }
}

}  // namespace mervane::sdf
