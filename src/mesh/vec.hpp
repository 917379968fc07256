#pragma once
// Small single-precision vectors for mesh data. Plain standard-layout
// aggregates, so a std::vector of them is a tightly packed float array that
// converts to and from NumPy with one memcpy.
#include <cmath>

namespace mervane {

struct Vec2f {
  float x = 0, y = 0;

  friend Vec2f operator+(Vec2f a, Vec2f b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2f operator-(Vec2f a, Vec2f b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2f operator*(Vec2f a, float s) { return {a.x * s, a.y * s}; }
  friend Vec2f operator*(float s, Vec2f a) { return {s * a.x, s * a.y}; }
  friend bool operator==(Vec2f a, Vec2f b) = default;
};

struct Vec3f {
  float x = 0, y = 0, z = 0;

  friend Vec3f operator+(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3f operator-(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3f operator-(Vec3f a) { return {-a.x, -a.y, -a.z}; }
  friend Vec3f operator*(Vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3f operator*(float s, Vec3f a) { return {s * a.x, s * a.y, s * a.z}; }
  friend Vec3f operator/(Vec3f a, float s) { return {a.x / s, a.y / s, a.z / s}; }
  Vec3f& operator+=(Vec3f b) {
    x += b.x, y += b.y, z += b.z;
    return *this;
  }
  Vec3f& operator-=(Vec3f b) {
    x -= b.x, y -= b.y, z -= b.z;
    return *this;
  }
  float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  friend bool operator==(Vec3f a, Vec3f b) = default;
};

struct Vec4f {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(Vec4f a, Vec4f b) = default;
};

static_assert(sizeof(Vec2f) == 8 && sizeof(Vec3f) == 12 && sizeof(Vec4f) == 16);

inline float dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3f cross(Vec3f a, Vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length_squared(Vec3f a) { return dot(a, a); }
inline float length(Vec3f a) { return std::sqrt(dot(a, a)); }

// v / |v| as v times the reciprocal of its length, with no guard.
inline Vec3f normalize(Vec3f v) { return v * (1.0f / length(v)); }

// v / |v| when the reciprocal of the length is finite and positive, else the
// zero vector (zero length, infinite or NaN components).
inline Vec3f safe_normalize(Vec3f v) {
  float r = 1.0f / length(v);
  return (std::isfinite(r) && r > 0.0f) ? v * r : Vec3f{};
}

// Componentwise minimum and maximum where a NaN operand loses to the other.
inline float min_ignore_nan(float a, float b) { return (b < a || a != a) ? b : a; }
inline float max_ignore_nan(float a, float b) { return (b > a || a != a) ? b : a; }

}  // namespace mervane
