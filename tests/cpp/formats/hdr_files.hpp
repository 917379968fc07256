/*
 * Builds Radiance HDR test files byte by byte. header writes the magic line, optional extra lines,
 * the FORMAT line, a blank line and the resolution line. flat_rows and rle_rows encode pixels in
 * the two scanline forms. Tests append one body to header and hand the bytes to write_file, which
 * returns the path for the reader.
 */
#pragma once
// Radiance HDR files built byte by byte for the reader's tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mervane::hdr_test {

struct Rgbe {
  uint8_t r, g, b, e;
};

inline std::string header(uint32_t width, uint32_t height, const std::string& extra = "") {
  return "#?RADIANCE\n" + extra + "FORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
         std::to_string(width) + "\n";
}

inline std::string flat_rows(const std::vector<Rgbe>& pixels) {
  std::string out;
  for (const Rgbe& p : pixels) out += {char(p.r), char(p.g), char(p.b), char(p.e)};
  return out;
}

// Each row as four planes, each plane as one repeat run per equal stretch
// (at most 127) or literal bytes.
inline std::string rle_rows(const std::vector<Rgbe>& pixels, uint32_t width) {
  std::string out;
  for (size_t row = 0; row < pixels.size() / width; ++row) {
    // Row marker: 2, 2, then the width's high byte and low byte, so width 300 gives 2, 2, 1, 44.
    out += {2, 2, char((width >> 8) & 0xFF), char(width & 0xFF)};
    for (int p = 0; p < 4; ++p) {
      std::vector<uint8_t> plane;
      for (uint32_t x = 0; x < width; ++x) {
        const Rgbe& px = pixels[row * width + x];
        plane.push_back(p == 0 ? px.r : p == 1 ? px.g : p == 2 ? px.b : px.e);
      }
      for (size_t x = 0; x < plane.size();) {
        size_t run = 1;
        while (x + run < plane.size() && run < 127 && plane[x + run] == plane[x]) ++run;
        // Three or more equal bytes become a count byte of 128 plus the run length, followed by
        // the value. A run of one or two is written as a literal of that many bytes.
        if (run >= 3) {
          out += {char(128 + run), char(plane[x])};
          x += run;
        } else {
          const size_t n = std::min<size_t>(run, plane.size() - x);
          out += char(n);
          for (size_t k = 0; k < n; ++k) out += char(plane[x + k]);
          x += n;
        }
      }
    }
  }
  return out;
}

inline std::string write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the path is returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path.string();
}

}  // namespace mervane::hdr_test
