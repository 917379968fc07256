// CPU helpers of the GPU path tracers: the fallback image, the output
// quantisation, the shader assembly, the light and the mesh scene.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <sstream>
#include <string>

#include "path_tracing/camera.hpp"
#include "path_tracing/hybrid.hpp"
#include "path_tracing/image.hpp"
#include "path_tracing/mesh_lighting.hpp"
#include "shaders/registry.hpp"

namespace mervane::path_tracing {
namespace {

using Rgb = std::array<int, 3>;

// Reads the RGB of pixel (x, y) from a tightly packed RGBA8 image; e.g. width 5, pixel (2, 1)
// starts at byte (1*5+2)*4 = 28.
Rgb pixel(const Rgba8& img, uint32_t width, uint32_t x, uint32_t y) {
  const size_t i = (static_cast<size_t>(y) * width + x) * 4;
  return {img[i], img[i + 1], img[i + 2]};
}

TEST(FallbackGradient, RowsFollowTheGreenRampAndAreUniformAcrossTheWidth) {
  struct Case {
    uint32_t height;
    std::vector<Rgb> rows;
  };
  // Expected colour of each row from top to bottom; a one-row image is black.
  const Case cases[] = {
      {1, {{0, 0, 0}}},
      {2, {{127, 255, 85}, {60, 120, 40}}},
      {4, {{127, 255, 85}, {94, 188, 62}, {40, 80, 26}, {60, 120, 40}}},
  };
  for (const Case& c : cases) {
    const uint32_t width = 5;
    const Rgba8 img = fallback_gradient_rgba(width, c.height);
    ASSERT_EQ(img.size(), size_t{width} * c.height * 4);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        EXPECT_EQ(pixel(img, width, x, y), c.rows[y]) << "height " << c.height << " row " << y;
        // Alpha is 255 on every pixel.
        EXPECT_EQ(img[(y * width + x) * 4 + 3], 255);
      }
  }
  // A zero width or height gives an empty image, not an error.
  EXPECT_TRUE(fallback_gradient_rgba(0, 7).empty());
  EXPECT_TRUE(fallback_gradient_rgba(7, 0).empty());
  // 2^31 x 2^31 x 4 bytes wraps to 0 in 64 bits: refused, not under-allocated.
  EXPECT_THROW(fallback_gradient_rgba(1u << 31, 1u << 31), std::bad_alloc);
  // The largest sizes are refused as well.
  EXPECT_THROW(fallback_gradient_rgba(UINT32_MAX, UINT32_MAX), std::bad_alloc);
}

TEST(QuantizeChannel, ClampsRoundsAndMapsNanToZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float v;
    int byte;
  } cases[] = {{0.5f, 128}, {1.0f, 255}, {7.0f, 255}, {inf, 255}, {-0.5f, 0}, {-inf, 0}, {std::nanf(""), 0},
               {0.0f, 0},   {0.2f, 51}};
  // 0.5 maps to 128, so 127.5 rounds up; 0.2 gives 51; values above 1 or infinite clamp to 255,
  // negative ones to 0, and NaN gives 0.
  for (const auto& c : cases) EXPECT_EQ(quantize_channel(c.v), c.byte) << c.v;
}

TEST(DropIncludeLines, DropsIndentedIncludesAndCarriageReturns) {
  // A line whose first non-blank text is #include is removed with its line break, CRLF becomes LF,
  // and other text is kept.
  EXPECT_EQ(drop_include_lines("a\r\n  #include \"x.wgsl\"\r\nb\n\t#include y\nc"), "a\nb\nc");
  EXPECT_EQ(drop_include_lines("#include first\nkept"), "kept");
  // An #include after other text on the line does not count, and the final newline survives.
  EXPECT_EQ(drop_include_lines("x // #include is text\n"), "x // #include is text\n");
}

TEST(HybridProgram, JoinsTheFourSourcesWithoutIncludeLines) {
  // The assembled program must begin with the SDF primitives source unchanged and contain no
  // #include line, even an indented one.
  const std::string program = assemble_hybrid_program();
  const std::string_view primitives = shaders::source("sdf/sdf_primitives.wgsl");
  ASSERT_FALSE(primitives.empty());
  EXPECT_TRUE(program.starts_with(primitives));
  std::istringstream lines(program);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const size_t text = line.find_first_not_of(" \t");
    EXPECT_FALSE(text != std::string::npos && line.compare(text, 8, "#include") == 0) << line;
  }
  // The line count and four definitions from the other sources show that more than the first
  // source was joined.
  EXPECT_GT(count, 100u);
  for (const char* name : {"fn evaluate_csg_tree_iterative", "fn intersect_mesh", "fn main", "const CSG_UNION"})
    EXPECT_NE(program.find(name), std::string::npos) << name;
}

TEST(LightingType, NamesMapToTheirCodes) {
  const struct {
    const char* name;
    uint32_t code;
  } cases[] = {{"flat", kFlat},           {"lambertian", kLambertian}, {"phong", kPhong},
               {"blinn-phong", kBlinnPhong}, {"blinn_phong", kBlinnPhong}, {"blinnphong", kBlinnPhong},
               {"", kLambertian},         {"toon", kLambertian},       {"flat ", kLambertian}};
  // Three spellings name Blinn-Phong; an empty, unknown or space-padded name falls back to
  // kLambertian.
  for (const auto& c : cases) EXPECT_EQ(lighting_type_code(c.name), c.code) << c.name;
}

TEST(LightDirection, AnglesInDegreesAndNonFiniteFallsBackToUp) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  const struct {
    float azimuth, elevation;
    Vec3f expected;
  } cases[] = {{0, 0, {1, 0, 0}},   {90, 0, {0, 0, 1}},   {0, 90, {0, 1, 0}},
               {180, 0, {-1, 0, 0}}, {nan, 10, {0, 1, 0}}, {0, inf, {0, 1, 0}}};
  // Angles are in degrees: azimuth 0 points along +x and 90 along +z, elevation 90 points up; a
  // NaN or infinite angle gives straight up.
  for (const auto& c : cases) {
    const Vec3f d = light_direction(c.azimuth, c.elevation);
    EXPECT_NEAR(d.x, c.expected.x, 1e-6) << c.azimuth << " " << c.elevation;
    EXPECT_NEAR(d.y, c.expected.y, 1e-6) << c.azimuth << " " << c.elevation;
    EXPECT_NEAR(d.z, c.expected.z, 1e-6) << c.azimuth << " " << c.elevation;
  }
  // An intensity of 2 yields a light colour of (2, 1.9, 1.6), compared exactly.
  const LightingUniforms u = make_lighting_uniforms({.type = kPhong, .intensity = 2.0f});
  EXPECT_EQ(u.light_color, (Vec3f{2.0f, 1.9f, 1.6f}));
  EXPECT_EQ(u.lighting_type, kPhong);
}

TEST(CameraBasis, DegenerateCamerasGiveZeroVectors) {
  // Equal first two points give zero forward and right vectors.
  const CameraBasis same = camera_basis({1, 2, 3}, {1, 2, 3}, {0, 1, 0});
  EXPECT_EQ(same.forward, Vec3f{});
  EXPECT_EQ(same.right, Vec3f{});
  // Forward parallel to the up hint keeps forward but zeroes right and up, since the cross product
  // of parallel vectors is zero.
  const CameraBasis parallel = camera_basis({0, 0, 0}, {0, 5, 0}, {0, 1, 0});
  EXPECT_EQ(parallel.forward, (Vec3f{0, 1, 0}));
  EXPECT_EQ(parallel.right, Vec3f{});
  EXPECT_EQ(parallel.up, Vec3f{});
  const CameraBasis usual = camera_basis({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  EXPECT_EQ(usual.right, (Vec3f{1, 0, 0}));
  EXPECT_EQ(usual.up, (Vec3f{0, 1, 0}));
}

TEST(NormalizeOrZero, DividesByTheLengthAndZeroesDegenerateVectors) {
  // Division and a product with the reciprocal differ in the last bit for
  // many vectors: each component must be the quotient.
  uint32_t seed = 12345;
  // Deterministic generator: the top 24 bits of the 32-bit state become a float in [0, 1), scaled
  // to [-3, 3).
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 6.0f - 3.0f;
  };
  for (int i = 0; i < 200; ++i) {
    const Vec3f v{next(), next(), next()};
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Exact equality, so normalize_or_zero must divide each component by the length rather than
    // multiply by a reciprocal.
    EXPECT_EQ(normalize_or_zero(v), (Vec3f{v.x / len, v.y / len, v.z / len})) << i;
  }
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  // Zero, infinite and NaN inputs give the zero vector, and so does 1e-30, whose square 1e-60
  // underflows to 0 in float.
  for (const Vec3f v : {Vec3f{}, Vec3f{inf, 0, 0}, Vec3f{nan, 1, 0}, Vec3f{1e-30f, 0, 0}})
    EXPECT_EQ(normalize_or_zero(v), Vec3f{});
}

TEST(MeshScene, KeepsInputOrderAndPutsTheRootLast) {
  // Six small triangles far apart along x: the hierarchy splits them.
  std::vector<Vec3f> p;
  std::vector<std::array<uint32_t, 3>> t;
  // Triangle i spans x = 10i to 10i+1 and lists its vertices as 3i+2, 3i, 3i+1.
  for (uint32_t i = 0; i < 6; ++i) {
    const float x = 10.0f * static_cast<float>(i);
    p.insert(p.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
    t.push_back({3 * i + 2, 3 * i, 3 * i + 1});
  }
  auto scene = build_mesh_scene(p, t);
  ASSERT_TRUE(scene.ok());
  ASSERT_EQ(scene->vertices.size(), 18u);
  // Vertex 4 is the second triangle's second point, (11, 0, 0); its padding is written as zero.
  EXPECT_EQ(scene->vertices[4].position, (Vec3f{11, 0, 0}));
  EXPECT_EQ(scene->vertices[4]._pad, 0.0f);
  ASSERT_EQ(scene->indices.size(), 18u);
  // The first six indices equal the input, so indices keep input order rather than BVH order.
  EXPECT_EQ((std::vector<uint32_t>(scene->indices.begin(), scene->indices.begin() + 6)),
            (std::vector<uint32_t>{2, 0, 1, 5, 3, 4}));
  ASSERT_GE(scene->bvh.nodes.size(), 3u);
  // The root is the last node: kind 0 with adjacent children, and bounds reaching x = 51, the far
  // edge of the sixth triangle.
  const accel::SahBvhNode& root = scene->bvh.nodes.back();
  EXPECT_EQ(root.kind, 0u);
  EXPECT_EQ(root.second, root.first + 1);
  EXPECT_EQ(root.bounds.max.x, 51.0f);

  // No triangles fails the build with a fixed message.
  auto empty = build_mesh_scene(p, {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "CPU BVH build failed");
}

}  // namespace
}  // namespace mervane::path_tracing
