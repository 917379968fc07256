#pragma once
// Names of the BRDF tile's models and view modes as Python passes them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "offscreen/brdf_tile_request.hpp"

namespace mervane::offscreen {

// "lambert" 0, "phong" 1, "ggx" 4, "disney" 6, compared after lower-casing.
std::optional<uint32_t> tile_model_number(std::string_view name);

// Applies a view mode ("full", "ndf", "spec_no_nl", "linear", …, compared
// after lower-casing) to the request's view flags; flags the mode does not
// name keep their values. False for an unknown mode (request unchanged).
bool apply_tile_mode(std::string_view mode, BrdfTileRequest& r);

// The log line after a mode was applied ("[M4/M2] Mode mapping applied: …").
std::string mode_mapping_line(std::string_view lowered_mode, const BrdfTileRequest& r);

}  // namespace mervane::offscreen
