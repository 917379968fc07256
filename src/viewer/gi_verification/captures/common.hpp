#pragma once
// Shared steps of the verification captures: the capture size, the report
// folder, tiling images into a grid, and writing a capture PNG under the
// 2 Mpx limit with its "downscaled" and "Wrote" lines.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/error_chain.hpp"
#include "viewer/gi_verification/image_limit.hpp"
#include "webgpu.h"

namespace mervane::viewer {

struct Viewer;

// The surface size, each side raised to 1 when 0.
std::pair<uint32_t, uint32_t> capture_size(const Viewer& viewer);

// Creates reports/p5 with its parents.
ChainResult<void> ensure_report_dir();

// `color` composited with `mode` over the G-buffer depth, the viewer's sky
// and fog, w x h, read back. Fails when w x h is not the capture size of the
// surface; "GI manager not available", "comp pipeline", "comp bgl" first.
ChainResult<std::vector<uint8_t>> composite_view(Viewer& viewer, WGPUTextureView color, uint32_t mode, uint32_t w,
                                                 uint32_t h);

// The effects manager's G-buffer size.
std::pair<uint32_t, uint32_t> manager_size(const Viewer& viewer);

// Tiles of w x h RGBA8 laid out `columns` wide, tile k at column k mod
// columns and row k div columns; missing tiles stay zero.
std::vector<uint8_t> tile_grid(std::span<const std::vector<uint8_t>> tiles, uint32_t columns, uint32_t rows,
                               uint32_t w, uint32_t h);

// Writes `image` at full size as reports/p5/<file>; returns the path.
ChainResult<std::string> write_full_capture(std::span<const uint8_t> image, uint32_t w, uint32_t h,
                                            const std::string& file);

}  // namespace mervane::viewer
