/*
 * Keeps camera keyframes sorted by time and evaluates a Catmull-Rom spline through their phi,
 * theta, radius and fov. evaluate clamps the time into the key range and picks the segment around
 * it. At each end, the end key itself stands in for the missing outer neighbour. frame_count turns
 * the last key's time into a frame count at a given rate.
 */
#include "animation/camera_animation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/format.hpp"

namespace mervane::animation {

bool CameraAnimation::add_keyframe(const CameraKeyframe& key) {
  // A NaN time has no place in the ordering, so the key is refused.
  if (std::isnan(key.time)) return false;
  // upper_bound keeps keys of equal time in the order they were added.
  auto at = std::upper_bound(keys_.begin(), keys_.end(), key.time,
                             [](float t, const CameraKeyframe& k) { return t < k.time; });
  keys_.insert(at, key);
  return true;
}

uint32_t CameraAnimation::frame_count(uint32_t fps) const {
  if (keys_.empty() || fps == 0) return 0;
  const float d = keys_.back().time;
  // Keys at or before time 0, or a NaN last time, give no frames.
  if (!(d > 0.0f)) return 0;
  const float frames = std::ceil(d * static_cast<float>(fps));
  // Counts of 2^32 or more (+inf included) saturate. The largest float below
  // 2^32 is 4294967040, so the + 1 for the frame at time 0 always fits.
  if (frames >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  // Example: a last key at 2.5 s at 24 fps gives ceil(60) = 60, plus 1 for time 0, so 61.
  return static_cast<uint32_t>(frames) + 1;
}

CatmullRomWeights catmull_rom_weights(float u) {
  const float u2 = u * u;
  const float u3 = u2 * u;
  // At u = 0 the weights are (0, 1, 0, 0) and at u = 1 they are (0, 0, 1, 0). They always sum to
  // 1.
  return {u2 - 0.5f * u3 - 0.5f * u, 1.5f * u3 - 2.5f * u2 + 1.0f, 2.0f * u2 - 1.5f * u3 + 0.5f * u,
          0.5f * u3 - 0.5f * u2};
}

std::optional<CameraState> CameraAnimation::evaluate(double time) const {
  const size_t n = keys_.size();
  if (n == 0) return std::nullopt;
  auto state_of = [](const CameraKeyframe& k) { return CameraState{k.phi, k.theta, k.radius, k.fov}; };
  if (n == 1) return state_of(keys_[0]);

  // A NaN time stays NaN through the clamp and picks the last segment.
  float t = static_cast<float>(time);
  if (t < keys_.front().time) t = keys_.front().time;
  if (keys_.back().time < t) t = keys_.back().time;

  // With keys at 0, 1 and 2, t = 1.5 finds index 2 and gives segment s = 1. t = 2 finds none, so s
  // = n - 1, clamped to 1.
  auto first_after = std::find_if(keys_.begin(), keys_.end(), [t](const CameraKeyframe& k) { return k.time > t; });
  size_t s = first_after == keys_.end() ? n - 1 : static_cast<size_t>(first_after - keys_.begin());
  if (first_after != keys_.end()) s = s == 0 ? 0 : s - 1;
  s = std::min(s, n - 2);

  const CameraKeyframe& k1 = keys_[s];
  const CameraKeyframe& k2 = keys_[s + 1];
  // The end keys repeat as their own outer neighbours.
  const CameraKeyframe& p0 = s == 0 ? k1 : keys_[s - 1];
  const CameraKeyframe& p3 = s + 2 == n ? k2 : keys_[s + 2];

  const float span = k2.time - k1.time;
  // Keys sharing a time give span 0, and u = 0 yields k1 unchanged.
  const float u = span > 0.0f ? (t - k1.time) / span : 0.0f;
  const CatmullRomWeights w = catmull_rom_weights(u);
  auto blend = [&](float CameraKeyframe::*f) { return w.w0 * p0.*f + w.w1 * k1.*f + w.w2 * k2.*f + w.w3 * p3.*f; };
  return CameraState{blend(&CameraKeyframe::phi), blend(&CameraKeyframe::theta), blend(&CameraKeyframe::radius),
                     blend(&CameraKeyframe::fov)};
}

std::string repr(const CameraAnimation& a) {
  return "CameraAnimation(keyframes=" + std::to_string(a.keyframe_count()) + ", duration=" + fmt::fixed(a.duration(), 2) +
         "s)";
}

std::string repr(const CameraState& s) {
  return "CameraState(phi=" + fmt::fixed(s.phi, 2) + ", theta=" + fmt::fixed(s.theta, 2) +
         ", radius=" + fmt::fixed(s.radius, 2) + ", fov=" + fmt::fixed(s.fov, 2) + ")";
}

}  // namespace mervane::animation
