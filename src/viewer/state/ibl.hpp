#pragma once
// The viewer's image-based lighting: an HDR environment turned into the
// irradiance and specular cubes, handed to SSGI, SSR and the lit pass.
#include <string>

#include "util/error.hpp"

namespace mervane::viewer {

struct Viewer;

// "failed to load HDR '<path>': <error display>".
std::string format_hdr_load_error(const std::string& path, const RenderError& error);

// Reads `path`, builds a renderer at the low quality with the viewer's base
// resolution (128 unless set) and cache folder, precomputes or reads its
// maps, then equips the effects and the lit pass and keeps the renderer and
// the path. On an error nothing in the viewer changes.
Result<void, std::string> load_viewer_ibl(Viewer& viewer, const std::string& path);

}  // namespace mervane::viewer
