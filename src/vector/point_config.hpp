#pragma once
// PointRenderConfig: the process-wide point shape mode and level-of-detail
// threshold, copied by every point renderer when it is made.
#include <cstdint>

namespace mervane::vector {

struct PointRenderConfig {
  uint32_t shape_mode = 0;
  float lod_threshold = 1.0f;
};

PointRenderConfig point_render_config();
// Stored unchanged; no check against the known modes.
void set_point_shape_mode(uint32_t mode);
// Stored as max(threshold, 0); NaN is stored as 0.
void set_point_lod_threshold(float threshold);

}  // namespace mervane::vector
