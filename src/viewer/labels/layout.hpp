#pragma once
// The screen-space layout of the point labels, run once per frame before the
// sky pass: labels are projected, faded near the eye's horizon, placed in
// priority order without overlapping one another and turned into glyph quads
// (eight halo copies, then the text) for the label pass.
//
//   layout_viewer_labels(viewer);                     // in begin_frame
//   layout_labels(manager, camera, selected_ids);     // the same on plain values
#include <cstdint>
#include <unordered_set>

#include "core/mat4.hpp"
#include "labels/manager.hpp"

namespace mervane::viewer {

struct Viewer;

struct LabelCamera {
  Mat4 view_proj = mat4_identity();  // projection x view, no jitter
  Vec3 eye;
};

// The terrain scene's orbit camera while it holds a terrain, else the
// viewer camera, for the surface's aspect.
LabelCamera label_camera(const Viewer& v);

// Does nothing while labels are disabled; without an atlas (no glyphs) it
// only empties the quads. Otherwise rewrites the quads, the placed-box index
// and each point label's screen position, depth, horizon angle, opacity and
// visible flag. A selected label (its id's low 32 bits in `selected`) is
// drawn in (1.0, 0.8, 0.0) at full opacity.
void layout_labels(LabelManager& labels, const LabelCamera& camera, const std::unordered_set<uint32_t>& selected);

// layout_labels with the viewer's camera and its current selection layer.
void layout_viewer_labels(Viewer& v);

}  // namespace mervane::viewer
