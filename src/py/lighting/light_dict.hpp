#pragma once
// Light description dicts from Python, for the renderers that take them.
#include "lighting/light_gpu.hpp"
#include "py/errors.hpp"

namespace mervane::py {

// The record of one light dict. Raises ValueError with the parser's message,
// or passes on the conversion error of a value (throws PyErrorSet).
lighting::LightGPU parse_light_dict(PyObject* spec);

}  // namespace mervane::py
