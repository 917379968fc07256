#pragma once
// The Python dict of a TBN test mesh: its vertices, indices and frames as
// plain lists and dicts of Python numbers.
#include <span>

#include "mesh/tbn.hpp"
#include "py/pyref.hpp"

namespace mervane::py {

// {"vertices": [{"position", "normal", "uv"}...], "indices": [...],
//  "tbn_data": [{"tangent", "bitangent", "normal", "handedness"}...]}
PyObject* tbn_mesh_to_dict(std::span<const tbn::TbnVertex> vertices, std::span<const uint32_t> indices,
                           std::span<const tbn::TbnData> data);

}  // namespace mervane::py
