#pragma once
// The label passes of the frame's overlay step: the glyph quads of the
// layout drawn over the window and, on snapshot frames, over the snapshot
// texture, through the viewer's text overlay.
#include "viewer/main_loop/frame.hpp"

namespace mervane::viewer {

// Records "viewer.labels.pass" (and "viewer.labels.pass.snapshot" while a
// snapshot texture is present) when labels are enabled and the layout made
// quads; otherwise records nothing and leaves the overlay's uniforms alone.
void record_label_passes(Viewer& v, FrameContext& frame);

}  // namespace mervane::viewer
