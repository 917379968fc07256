#pragma once
// Adding and removing the viewer's point labels (and callouts, which are
// point labels too). Ids come from the label manager's one counter.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "labels/style.hpp"

namespace mervane::viewer {

struct Viewer;

// Stores a point label at `anchor` with `style` (the defaults when absent),
// not yet placed, and returns its new id.
uint64_t viewer_add_label(Viewer& v, std::string text, const std::array<float, 3>& anchor,
                          const std::optional<LabelStyle>& style = std::nullopt);

// Removes the point label with this id, else the line label with it; false
// when neither table holds the id.
bool viewer_remove_label(Viewer& v, uint64_t id);

}  // namespace mervane::viewer
