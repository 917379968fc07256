#pragma once
// The Python AovFrame of a render's auxiliary outputs.
#include "core/aov_frame.hpp"
#include "py/pyref.hpp"

namespace mervane::py {

// A new Python AovFrame holding `frame`. On failure the frame is released and
// PyErrorSet is thrown with the pending error (SystemError "attempted to
// fetch exception but none was set" when there is none).
PyObject* new_aov_frame_object(AovFrame frame);

}  // namespace mervane::py
