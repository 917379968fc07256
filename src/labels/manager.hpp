#pragma once
// The viewer's label table: point labels and line or curved labels, keyed by
// ids from one counter that only grows, and the glyph atlas they are
// measured with. Owned by the viewer and used on its event-loop thread only.
//
//   LabelManager labels;
//   uint64_t id = add_label(labels, "Main St", {{0, 0, 0}, {10, 0, 0}}, LabelStyle{}, 0.0f, 1);
//   if (const Label* l = find_label(labels, clicked_id)) report(l->text);
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "labels/atlas.hpp"
#include "labels/index.hpp"
#include "labels/style.hpp"
#include "scene/text_overlay_renderer.hpp"

namespace mervane {

struct Label {
  std::string text;
  uint64_t id = 0;
  std::optional<std::array<float, 2>> screen_position;  // from the last layout; none when not placed
  LabelStyle style;
  std::array<float, 3> world_position{0.0f, 0.0f, 0.0f};
  float depth = 0.0f;          // normalised depth of the anchor
  float horizon_angle = 0.0f;  // degrees
  float opacity = 1.0f;
  bool visible = true;
};

struct LineLabel {
  std::string text;
  std::vector<std::array<float, 3>> polyline;
  uint64_t id = 0;
  LabelStyle style;
  float repeat_distance = 0.0f;  // 0: no repetition
  uint8_t along = 0;             // 1: placed along the path
  bool visible = true;
};

struct LeaderLine {
  std::array<float, 4> color{};
  std::array<float, 2> start{};
  std::array<float, 2> end{};
  float width = 0.0f;
};

struct LabelManager {
  LabelIndex placed;                           // boxes of the labels placed by the last layout
  std::array<float, 2> viewport{0.0f, 0.0f};  // pixels
  std::vector<LeaderLine> leader_lines;        // filled by the layout each frame
  std::vector<scene::TextOverlayInstance> glyph_instances;  // halo and text quads of the last layout
  std::unordered_map<uint64_t, Label> point_labels;
  std::unordered_map<uint64_t, LineLabel> line_labels;
  uint64_t next_id = 1;
  LabelAtlas atlas;
  size_t max_visible = 500;  // labels shown per frame at most
  float zoom = 1.0f;         // compared with each style's min_zoom and max_zoom
  bool enabled = true;

  // The id for a new label of either kind.
  uint64_t take_id() { return next_id++; }
};

// Adds a line or curved label (along 1: placed along the path) and returns its id.
uint64_t add_label(LabelManager& manager, std::string text, std::vector<std::array<float, 3>> polyline,
                   const LabelStyle& style, float repeat_distance, uint8_t along);

// The ids of the placed labels whose boxes intersect the pixel rectangle
// (touching counts), in the index's order.
std::vector<uint64_t> query_label_rects(const LabelManager& manager, const LabelBox& rect);

// The point label with this id; line labels are not searched.
const Label* find_label(const LabelManager& manager, uint64_t id);

}  // namespace mervane
