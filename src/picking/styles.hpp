/*
 * Two plain records sharing the same four-float colour default. SelectionStyle is held by each
 * SelectionSet, and HighlightStyle adds a named effect with outline, glow and pulse settings.
 */
#pragma once
// Selection and highlight appearance, edited from Python.
#include <array>
#include <string>

namespace mervane {

struct SelectionStyle {
  std::array<float, 4> color{1.0f, 0.8f, 0.0f, 0.5f};
  bool outline = false;
  float outline_width = 2.0f;
  bool glow = false;
  float glow_intensity = 0.5f;
};

struct HighlightStyle {
  std::array<float, 4> color{1.0f, 0.8f, 0.0f, 0.5f};
  std::string effect = "color_tint";
  float outline_width = 2.0f;
  float glow_intensity = 0.5f;
  float glow_radius = 8.0f;
  float pulse_speed = 0.0f;
};

std::string repr(const SelectionStyle& s);
std::string repr(const HighlightStyle& h);

}  // namespace mervane
