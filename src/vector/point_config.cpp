/*
 * Holds the process-wide point settings behind one mutex. Readers get a copy, and each setter
 * locks and changes a single field, so a renderer sees only settings stored before its creation.
 */
#include "vector/point_config.hpp"

#include <mutex>

namespace mervane::vector {
namespace {

std::mutex g_mutex;
PointRenderConfig g_config;

}  // namespace

PointRenderConfig point_render_config() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_config;
}

void set_point_shape_mode(uint32_t mode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_config.shape_mode = mode;
}

void set_point_lod_threshold(float threshold) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_config.lod_threshold = threshold > 0.0f ? threshold : 0.0f;  // NaN fails the test
}

}  // namespace mervane::vector
