#pragma once
// How a label looks and when it shows. Plain values, copied by value; the
// defaults are the one definition shared by the Python constructor and the
// viewer's label commands. Nothing is validated: any float is stored as given.
#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace mervane {

struct LabelFlags {
  bool underline = false;
  bool small_caps = false;
  bool leader = false;  // leader line when the offset displaces the label by more than 1 px
};

struct LabelStyle {
  float size = 14.0f;  // pixels
  std::array<float, 4> color{0.1f, 0.1f, 0.1f, 1.0f};
  std::array<float, 4> halo_color{1.0f, 1.0f, 1.0f, 0.8f};
  float halo_width = 1.5f;
  int32_t priority = 0;  // placed in descending order
  float min_depth = 0.0f;
  float max_depth = 1.0f;
  float depth_fade = 0.0f;
  float min_zoom = 0.0f;
  float max_zoom = std::numeric_limits<float>::max();
  float rotation = 0.0f;
  std::array<float, 2> offset{0.0f, 0.0f};  // pixels
  LabelFlags flags;
  float horizon_fade_angle = 5.0f;  // degrees
};

// "LabelFlags(underline=false, small_caps=false, leader=false)"
std::string repr(const LabelFlags& f);
// "LabelStyle(size=14, color=(0.1, 0.1, 0.1, 1.0), priority=0, halo_width=1.5)"
std::string repr(const LabelStyle& s);

}  // namespace mervane
