#pragma once
// Workgroups of 8 x 8 covering a width x height image (the full-screen
// compute passes of the frame).
#include <array>
#include <cstdint>

namespace mervane::viewer {

inline std::array<uint32_t, 3> workgroups_8x8(uint32_t width, uint32_t height) {
  return {(width + 7) / 8, (height + 7) / 8, 1};
}

}  // namespace mervane::viewer
