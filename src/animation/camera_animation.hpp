#pragma once
// Keyframed camera animation: spherical camera poses (phi, theta, radius) and
// a field of view, interpolated with a uniform Catmull-Rom spline in single
// precision. Numbers only: no units, no matrices, no GPU work.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervane::animation {

struct CameraKeyframe {
  float time = 0;
  float phi = 0;
  float theta = 0;
  float radius = 0;
  float fov = 0;
};

// An interpolated pose; phi, theta and fov are meant as degrees.
struct CameraState {
  float phi = 0;
  float theta = 0;
  float radius = 0;
  float fov = 0;
};

class CameraAnimation {
 public:
  // Inserts after every key whose time is <= key.time. Returns false (and
  // changes nothing) for a NaN time, which has no place in the order.
  bool add_keyframe(const CameraKeyframe& key);

  // Frames at 0, 1/fps, ... up to the first multiple of 1/fps at or past the
  // duration: ceil(duration * fps) + 1 in single precision, 0 without keys, for
  // fps 0 or a duration <= 0. Saturates at UINT32_MAX.
  uint32_t frame_count(uint32_t fps) const;

  // The pose at `time` (clamped to the key range); nullopt without keys.
  std::optional<CameraState> evaluate(double time) const;

  // Time of the last key, 0 without keys.
  float duration() const { return keys_.empty() ? 0.0f : keys_.back().time; }
  size_t keyframe_count() const { return keys_.size(); }
  const std::vector<CameraKeyframe>& keyframes() const { return keys_; }

 private:
  std::vector<CameraKeyframe> keys_;  // ascending by time, stable for equal times
};

// Uniform Catmull-Rom weights (tension 1/2) at local parameter u.
struct CatmullRomWeights {
  float w0, w1, w2, w3;
};
CatmullRomWeights catmull_rom_weights(float u);

// "CameraAnimation(keyframes=3, duration=10.00s)"
std::string repr(const CameraAnimation& a);
// "CameraState(phi=45.00, theta=30.00, radius=10.00, fov=60.00)"
std::string repr(const CameraState& s);

}  // namespace mervane::animation
