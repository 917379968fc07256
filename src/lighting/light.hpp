#pragma once
// The record behind the Python class Light: a plain description of one light.
// No renderer reads it; light dicts (light_dict.hpp) feed the GPU.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervane::lighting {

struct Light {
  std::string light_type = "Directional";
  float intensity = 3.0f;
  std::vector<float> color{1.0f, 1.0f, 1.0f};
  float azimuth = 135.0f;
  float elevation = 35.0f;
  std::vector<float> position{0.0f, 0.0f, 0.0f};
  std::vector<float> direction{0.0f, -1.0f, 0.0f};
  float range = 2000.0f;
  float spot_inner = 20.0f;
  float spot_outer = 35.0f;
  uint32_t env_texture_index = 0;
  float area_width = 1.0f;
  float area_height = 1.0f;
};

// The constructor's check: the first of color, position, direction that does
// not hold three values, as its message.
std::optional<std::string> check_light_vectors(const Light& light);

}  // namespace mervane::lighting
