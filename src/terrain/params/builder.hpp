#pragma once
// The terrain configuration read into a TerrainRenderParams record: the
// top-level keys, then the required sections, then the optional ones, the
// first failure in that order ending the build. The `overlays` key, read
// last, holds Python objects and is the binding's to read.
#include "terrain/params/readers.hpp"
#include "terrain/params/record.hpp"

namespace mervane::terrain {

ParamResult<TerrainRenderParams> read_terrain_render_params(ConfigSource& config);

}  // namespace mervane::terrain
