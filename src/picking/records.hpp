/*
 * Plain aggregates with defaults, filled by the picking and terrain code and turned into text by
 * the repr overloads declared at the end. Optional members stay empty until a pick supplies them.
 * query_pick_layers returns one RichPickResult per layer hit.
 */
#pragma once
// Value records of pick results, terrain queries and the lasso state.
#include <array>
#include <map>
#include <optional>
#include <string>

namespace mervane {

struct PickResult {
  uint32_t feature_id = 0;
  uint32_t screen_x = 0;
  uint32_t screen_y = 0;
  std::optional<std::array<float, 3>> world_pos;
  std::optional<std::string> layer_name;
};

struct TerrainQueryResult {
  float elevation = 0;
  float slope = 0;   // degrees
  float aspect = 0;  // degrees
  std::array<float, 3> world_pos{0, 0, 0};
  // Defaults to a unit vector along +y rather than to zeros, unlike HeightfieldHit's normal.
  std::array<float, 3> normal{0, 1, 0};
};

struct RichPickResult {
  uint32_t feature_id = 0;
  std::string layer_name;
  std::array<float, 3> world_pos{0, 0, 0};
  // Text attributes of the hit feature. UnifiedPicking keeps maps of this shape keyed by (layer
  // id, feature id).
  std::map<std::string, std::string> attributes;
  float hit_distance = 0;
  std::optional<float> terrain_elevation;
  std::optional<float> terrain_slope;
  std::optional<float> terrain_aspect;
};

struct HeightfieldHit {
  std::array<float, 3> position{};
  float t = 0;
  std::array<float, 2> uv{};
  float elevation = 0;
  std::array<float, 3> normal{};
  float slope = 0;   // degrees
  float aspect = 0;  // degrees
};

struct LassoState {
  // Starts as "inactive", and repr prints it between single quotes.
  std::string state = "inactive";
};

std::string repr(const PickResult& p);
std::string repr(const TerrainQueryResult& q);
std::string repr(const RichPickResult& r);
std::string repr(const HeightfieldHit& h);
std::string repr(const LassoState& s);

}  // namespace mervane
