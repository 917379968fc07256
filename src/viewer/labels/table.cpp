/*
 * Stores point labels in the viewer's label manager and removes them, keyed by the ids the manager
 * hands out.
 */
#include "viewer/labels/table.hpp"

#include <utility>

#include "viewer/init.hpp"

namespace mervane::viewer {

uint64_t viewer_add_label(Viewer& v, std::string text, const std::array<float, 3>& anchor,
                          const std::optional<LabelStyle>& style) {
  Label label;
  label.id = v.labels.take_id();
  label.text = std::move(text);
  label.style = style.value_or(LabelStyle{});
  label.world_position = anchor;
  const uint64_t id = label.id;
  v.labels.point_labels.insert_or_assign(id, std::move(label));
  return id;
}

bool viewer_remove_label(Viewer& v, uint64_t id) {
  // The line-label table is tried only when the point table held no such id.
  return v.labels.point_labels.erase(id) > 0 || v.labels.line_labels.erase(id) > 0;
}

}  // namespace mervane::viewer
