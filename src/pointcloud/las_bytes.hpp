#pragma once
// Helpers of the LAS and LAZ readers: little-endian fields and the text of a
// damaged header.
#include <cstdint>
#include <cstring>
#include <string>

namespace mervane::pointcloud {

// A little-endian field at `p` (the host is little-endian).
template <class T>
T read_le(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

inline std::string damaged_header(const std::string& what) { return "LAS header is damaged: " + what; }

}  // namespace mervane::pointcloud
