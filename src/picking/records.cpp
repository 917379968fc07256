/*
 * Builds the text forms of the picking records. The terrain query and the heightfield hit share
 * one helper, so both print elevation with two decimals and slope and aspect with one, each
 * followed by a degree sign.
 */
#include "picking/records.hpp"

#include "util/format.hpp"

namespace mervane {
namespace {
// "elevation=…, slope=…°, aspect=…°" shared by terrain queries and hits.
std::string terrain_fields(float elevation, float slope, float aspect) {
  return "elevation=" + fmt::fixed(elevation, 2) + ", slope=" + fmt::fixed(slope, 1) +
         "\u00b0, aspect=" + fmt::fixed(aspect, 1) + "\u00b0";
}
}  // namespace

std::string repr(const PickResult& p) {
  // A missing layer name prints None. A present one, even an empty one, prints Some(...) around
  // the quoted name.
  std::string layer = p.layer_name ? "Some(" + fmt::quoted(*p.layer_name) + ")" : "None";
  // Only the id, the screen position and the layer appear, so world_pos never shows in the text.
  return "PickResult(feature_id=" + std::to_string(p.feature_id) + ", screen=(" + std::to_string(p.screen_x) +
         ", " + std::to_string(p.screen_y) + "), layer=" + layer + ")";
}

std::string repr(const TerrainQueryResult& q) {
  return "TerrainQueryResult(" + terrain_fields(q.elevation, q.slope, q.aspect) + ")";
}

std::string repr(const HeightfieldHit& h) {
  return "HeightfieldHit(" + terrain_fields(h.elevation, h.slope, h.aspect) + ")";
}

std::string repr(const RichPickResult& r) {
  // The layer name goes between single quotes as stored, unlike PickResult's quoted form, and all
  // three world_pos floats are printed.
  return "RichPickResult(feature_id=" + std::to_string(r.feature_id) + ", layer='" + r.layer_name +
         "', pos=" + fmt::tuple_f32(r.world_pos.data(), 3) + ")";
}

std::string repr(const LassoState& s) { return "LassoState('" + s.state + "')"; }

}  // namespace mervane
