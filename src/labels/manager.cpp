/*
 * Adds line labels under ids from the manager's counter, lists the ids of placed boxes that a
 * rectangle hits, and finds point labels by id.
 */
#include "labels/manager.hpp"

#include <utility>

namespace mervane {

uint64_t add_label(LabelManager& manager, std::string text, std::vector<std::array<float, 3>> polyline,
                   const LabelStyle& style, float repeat_distance, uint8_t along) {
  const uint64_t id = manager.take_id();
  LineLabel label;
  label.text = std::move(text);
  label.polyline = std::move(polyline);
  label.id = id;
  label.style = style;
  label.repeat_distance = repeat_distance;
  label.along = along;
  // insert_or_assign replaces any line label already stored under the same id.
  manager.line_labels.insert_or_assign(id, std::move(label));
  return id;
}

std::vector<uint64_t> query_label_rects(const LabelManager& manager, const LabelBox& rect) {
  std::vector<uint64_t> ids;
  // The boxes returned by the index are dropped; only their ids are kept.
  for (const auto& [box, id] : manager.placed.query(rect)) ids.push_back(id);
  return ids;
}

const Label* find_label(const LabelManager& manager, uint64_t id) {
  auto it = manager.point_labels.find(id);
  return it == manager.point_labels.end() ? nullptr : &it->second;
}

}  // namespace mervane
