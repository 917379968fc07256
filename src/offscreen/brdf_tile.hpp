#pragma once
// Offscreen BRDF tile: a unit sphere lit by one directional light, shaded by
// the tile shader with one of four BRDF models (or one of its diagnostic
// views), rendered into an RGBA8 target and read back as tightly packed rows.
// The shader, layouts and pipeline come from the device's pipeline cache;
// buffers, textures and the bind group are made per call.
//
//   BrdfTileRequest req;
//   req.model = kTileModelGgx; req.width = req.height = 128;
//   auto bytes = render_brdf_tile_offscreen(*ctx.cache, ctx.queue.get(), req);
//   if (!bytes) ... bytes.error() is the message ...
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/pipeline_cache.hpp"
#include "offscreen/brdf_tile_request.hpp"
#include "util/error.hpp"
#include "webgpu.h"

namespace mervane::offscreen {

// width × height × 4 bytes, rows from the top down, or the failure's message
// (a check of the request, a GPU error, or the read-back's error text).
Result<std::vector<uint8_t>, std::string> render_brdf_tile_offscreen(gpu::PipelineCache& cache, WGPUQueue queue,
                                                                      const BrdfTileRequest& request);

// Logs the context adapter's name, back end and device type once per
// process (creating the GPU context if needed; may throw GpuContextError).
void log_tile_adapter_once();

// The lower-case back-end name of the adapter log ("vulkan", "webgpu", …).
const char* tile_backend_name(WGPUBackendType backend);

// The request's log line ("[M0] BRDF Tile Render: model=4 roughness=0.500 …").
std::string tile_render_line(const BrdfTileRequest& request);

}  // namespace mervane::offscreen
