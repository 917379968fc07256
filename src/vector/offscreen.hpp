#pragma once
// One offscreen vector render on the shared GPU context: renderer set,
// transparency targets, colour image and pick map made for the call, all
// passes recorded into one encoder and submitted once, the targets read back,
// every GPU object released on return.
//
// Errors are the RuntimeError texts of the Python functions: "Upload error:
// ..." for refused points and polylines, "Render error: <GPU text>" for a
// GPU failure inside the call, and the read-back texts of vector/readback.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/gpu_context.hpp"
#include "util/error.hpp"
#include "vector/line_renderer.hpp"
#include "vector/point_renderer.hpp"
#include "vector/readback.hpp"

namespace mervane::vector {

// GPU labels of one call; a null `final_texture` makes no colour image, a
// null `pick_texture` no pick map.
struct CallLabels {
  const char* final_texture;
  const char* pick_texture;
  const char* encoder;
  const char* compose_pass;
  const char* pick_pass;
  ReadLabels final_read;
  ReadLabels pick_read;
};

struct VectorRequest {
  uint32_t width = 0, height = 0;
  std::vector<PointDef> points;
  std::vector<LineDef> lines;
  uint32_t base_pick_id = 1;
  // Read only the pick id under texel (width / 2, height / 2).
  bool pick_centre_only = false;
};

struct VectorImages {
  std::vector<uint8_t> image;  // height x width x 4, empty without a colour image
  std::vector<uint32_t> pick;  // height x width (one id when pick_centre_only), empty without a pick map
};

// "width and height must be between 1 and <limit>, got <w>x<h>" when a side
// is 0 or beyond the device's 2-D texture limit.
std::optional<std::string> check_target_size(WGPUDevice device, uint32_t width, uint32_t height);

// The request's sizes must have passed check_target_size.
Result<VectorImages, std::string> render_vectors(const GpuContext& ctx, const VectorRequest& request,
                                                 const CallLabels& labels);

// The fixed scene of the demo: two points and one three-point polyline,
// sized in pixels of the shorter side of width x height.
VectorRequest demo_request(uint32_t width, uint32_t height);

}  // namespace mervane::vector
