#pragma once
// Motion-blurred snapshots of the terrain viewer: the snapshot rendered once
// per sample with the terrain camera moved along the shutter interval, the
// samples added up in an Rgba16Float target, divided by N in the resolve and
// passed once through the lens effects. The samples run in command buffers
// of their own, so the frame's encoder is submitted first and replaced by
// "viewer.render.post_motion_blur" afterwards; the on-screen frame, recorded
// before, is never blurred.
//
//   if (motion_blur_applies(*v.terrain_viewer))
//     render_motion_blur_snapshot(v, frame.encoder, w, h);
#include <cstdint>

#include "gpu/handle.hpp"

namespace mervane::viewer {

struct Viewer;
namespace terrain_scene {
struct ViewerTerrainScene;
}

// Above this the sample count is taken as this.
inline constexpr uint32_t kMaxMotionBlurSamples = 64;

// Time of sample j of n: ((j + 0.5) / n) * (close - open) + open, in single
// precision; with a shutter from 0 to 1 the centres of n equal slices.
float motion_blur_sample_time(uint32_t j, uint32_t n, float shutter_open, float shutter_close);

// A loaded terrain whose motion blur is on with more than one sample.
bool motion_blur_applies(const terrain_scene::ViewerTerrainScene& scene);

// Renders the blurred width x height snapshot into the viewer's snapshot
// texture and prints "[terrain] Motion blur: N samples rendered". `encoder`
// is the frame's: it is submitted on entry and holds a new encoder on
// return (empty only when the device cannot make one; that is reported).
// A failure on the way is one "[terrain] Motion blur failed: " line on
// standard error and leaves the snapshot texture as it was; the terrain
// camera and lens settings are restored on every path.
void render_motion_blur_snapshot(Viewer& viewer, gpu::CommandEncoder& encoder, uint32_t width, uint32_t height);

}  // namespace mervane::viewer
