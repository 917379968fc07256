// The LAS and LAZ reader against files written by laspy: every point read
// through the iterator carries laspy's scaled coordinates, intensity and
// colour. LAZ goes through the lazrs decoder in an embedded interpreter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../gi_verification/scratch_dir.hpp"
#include "pointcloud/las_reader.hpp"
#include "py/pointcloud/lazrs_decoder.hpp"
#include "py/pyref.hpp"

namespace mervane::pointcloud {
namespace {

namespace fs = std::filesystem;

// One test file: name, LAS version, point format, whether it is LAZ-compressed, and point count.
struct Case {
  const char* name;
  const char* version;
  int format;
  bool compressed;
  int count;
};

// Three uncompressed LAS files in formats 0, 3 and 7 and four LAZ files in formats 1, 2, 6 and 8,
// across versions 1.2 and 1.4.
constexpr Case kCases[] = {
    {"f0.las", "1.2", 0, false, 5000},  {"f3.las", "1.2", 3, false, 1234}, {"f7.las", "1.4", 7, false, 777},
    {"f1.laz", "1.2", 1, true, 120001}, {"f2.laz", "1.2", 2, true, 999},   {"f6.laz", "1.4", 6, true, 50001},
    {"f8.laz", "1.4", 8, true, 4321},
};

// Writes every case with laspy, and laspy's x/y/z, intensity and RGB beside
// each file as raw little-endian arrays. False when laspy or lazrs is missing.
bool write_cases(const fs::path& dir) {
  // Runs once per process: starts the embedded interpreter without installing its signal handlers
  // and registers the lazrs decoder with the reader; the interpreter is never finalized.
  static bool started = [] {
    Py_InitializeEx(0);
    set_laz_decoder_factory(&py::open_lazrs_decoder);
    return true;
  }();
  (void)started;
  // Puts the configured site-packages and helper directories first on sys.path; d is the scratch
  // directory with a trailing slash.
  std::string script = "import sys\nsys.path[:0] = ['" MERVANE_TEST_SITE_PACKAGES "', '" MERVANE_TEST_LAS_HELPERS
                       "']\n"
                       "import numpy as np, lazrs\n"
                       "from las_files import COLOUR_FORMATS, write\n"
                       "d = '" + dir.string() + "/'\n";
  for (const Case& c : kCases) {
    // The seed is the format number, so each file's points are the same on every run.
    script += "las = write(d + '" + std::string(c.name) + "', '" + c.version + "', " + std::to_string(c.format) +
              ", " + std::to_string(c.count) + ", compressed=" + (c.compressed ? "True" : "False") + ", seed=" +
              std::to_string(c.format) + ")\n";
    const std::string name = c.name;
    script += "np.column_stack([las.x, las.y, las.z]).astype('<f8').tofile(d + '" + name + ".xyz')\n";
    script += "np.asarray(las.intensity, '<u2').tofile(d + '" + name + ".i')\n";
    // RGB is written only for formats in COLOUR_FORMATS; otherwise no .rgb file exists, read_raw
    // returns an empty vector, and the test takes that as no colour.
    script += "if " + std::to_string(c.format) + " in COLOUR_FORMATS: np.column_stack([las.red, las.green, "
              "las.blue]).astype('<u2').tofile(d + '" + name + ".rgb')\n";
  }
  // Any Python exception, a failed import or a failed write, returns nonzero and becomes a skip.
  if (PyRun_SimpleString(script.c_str()) != 0) return false;
  return true;
}

template <class T>
std::vector<T> read_raw(const fs::path& path) {
  // Reads the whole file as T values; trailing bytes that do not fill a T are dropped, and a
  // missing file gives an empty vector. E.g. 5000 points of xyz are 120000 bytes, 15000 doubles.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));  // empty vectors may hold null
  return out;
}

TEST(LasReader, EveryPointMatchesLaspyInLasAndLazFiles) {
  const mervane::test::ScratchDir scratch;
  const fs::path& dir = scratch.path();
  if (!write_cases(dir)) {
    GTEST_SKIP() << "laspy or lazrs is not importable from " MERVANE_TEST_SITE_PACKAGES;
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    const auto xyz = read_raw<double>(file.string() + ".xyz");
    const auto intensity = read_raw<uint16_t>(file.string() + ".i");
    const auto rgb = read_raw<uint16_t>(file.string() + ".rgb");
    auto reader = LasReader::open(file.string());
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(reader->header().point_count, uint64_t(c.count));
    EXPECT_EQ(reader->header().compressed, c.compressed);
    size_t n = 0;
    while (true) {
      // next returns an error or a value; an empty value marks the end of the points.
      auto p = reader->next();
      ASSERT_TRUE(p) << p.error();
      if (!*p) break;
      // Stops before indexing past the reference arrays if the reader yields more points than were
      // written.
      ASSERT_LT(n, size_t(c.count));
      const LasPoint& pt = **p;
      // Exact comparison: the reader must scale coordinates to the same doubles as laspy.
      ASSERT_EQ(pt.x, xyz[3 * n]) << "point " << n;
      ASSERT_EQ(pt.y, xyz[3 * n + 1]) << "point " << n;
      ASSERT_EQ(pt.z, xyz[3 * n + 2]) << "point " << n;
      ASSERT_EQ(pt.intensity, intensity[n]) << "point " << n;
      // Colour must be present exactly when the reference .rgb file held data.
      ASSERT_EQ(pt.rgb.has_value(), !rgb.empty());
      if (pt.rgb) {
        ASSERT_EQ((*pt.rgb)[0], rgb[3 * n]) << "point " << n;
        ASSERT_EQ((*pt.rgb)[1], rgb[3 * n + 1]) << "point " << n;
        ASSERT_EQ((*pt.rgb)[2], rgb[3 * n + 2]) << "point " << n;
      }
      ++n;
    }
    // The iterator must stop after exactly the header's point count.
    EXPECT_EQ(n, size_t(c.count));
  }
}

}  // namespace
}  // namespace mervane::pointcloud
