#pragma once
// Extruded text: glyph outlines laid along a baseline, filled even-odd into
// a front cap at z = 0, copied into a back cap at z = -depth, and joined by
// side walls with an optional bevel. The letters stand upright (y up) and
// read left to right from +z, where the front cap faces; normals point out of
// the solid. Triangles run back cap, walls, front cap.
//
//   auto mesh = scene::build_text_mesh(font_bytes, U"Hello", 32.0f, 0.2f, 0.0f, 3);
//   if (!mesh) return mesh.error();   // "Invalid font data", "Tessellation failed: ..."
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/mat4.hpp"
#include "mesh/vec.hpp"
#include "util/error.hpp"

namespace mervane::scene {

struct TextVertex {
  float position[3];
  float normal[3];  // not normalised
};
static_assert(sizeof(TextVertex) == 24);

struct TextMesh {
  std::vector<TextVertex> vertices;
  std::vector<uint32_t> indices;  // three per triangle
};

// One piece of a path: a line, quadratic or cubic ending at `to`.
struct PathSegment {
  enum class Kind { Line, Quadratic, Cubic } kind = Kind::Line;
  Vec2f control1{}, control2{}, to{};
};

struct SubPath {
  Vec2f start{};
  std::vector<PathSegment> segments;
  bool closed = false;
};

// Curve tolerances of the fill and of the walls.
inline constexpr float kFillTolerance = 0.1f;
inline constexpr float kWallTolerance = 0.5f;
// The most straight pieces one curve becomes, whatever its size.
inline constexpr uint32_t kMaxCurvePieces = 1024;

// The points after `from` of a curve split into equal parameter steps, few
// enough that every piece stays within `tolerance` of the curve.
void flatten_quadratic(Vec2f from, Vec2f control, Vec2f to, float tolerance, std::vector<Vec2f>& out);
void flatten_cubic(Vec2f from, Vec2f control1, Vec2f control2, Vec2f to, float tolerance, std::vector<Vec2f>& out);

// The glyph outlines of `text` along the baseline, scaled to `size_px` per em
// with y pointing down. A line feed returns the pen to x = 0.
Result<std::vector<SubPath>, std::string> text_path(std::span<const uint8_t> font, std::u32string_view text,
                                                    float size_px);

// The wall of the straight edge from -> to: a profile of rings from z = 0 to
// z = depth (on the y-down path, before the mesh is turned upright),
// bevelled by `bevel_strength` (negative or NaN: none) over
// `bevel_segments` steps (at least 1), one quad per pair of neighbouring rings.
void add_side_wall(std::vector<TextVertex>& vertices, std::vector<uint32_t>& indices, Vec2f from, Vec2f to,
                   float depth, float bevel_strength, uint32_t bevel_segments);

// Caps and walls of `text`. Errors: "Invalid font data", "Tessellation failed: <reason>", and
// "mesh of <n> triangles exceeds the device buffer limit" when either list would pass
// `max_buffer_bytes` or the u32 index range (checked before the walls are built).
Result<TextMesh, std::string> build_text_mesh(std::span<const uint8_t> font, std::u32string_view text, float size_px,
                                              float depth, float bevel_strength, uint32_t bevel_segments,
                                              uint64_t max_buffer_bytes = UINT64_MAX);

// T(position) x Rz x Ry x Rx x S(scale_xyz * scale), angles in degrees.
Mat4 text_mesh_transform(const std::array<float, 3>& position, const std::array<float, 3>& rotation_deg, float scale,
                         const std::array<float, 3>& scale_xyz);

}  // namespace mervane::scene
