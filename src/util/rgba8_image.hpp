#pragma once
// An 8-bit RGBA image in memory: rows top to bottom, width x 4 bytes each,
// no padding.
#include <cstdint>
#include <vector>

namespace mervane {

struct Rgba8Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

}  // namespace mervane
