#pragma once
// The Python Frame: renderers that return an image still on the GPU wrap it
// here (new_frame_object(std::move(frame))).
#include "core/frame.hpp"
#include "py/pyref.hpp"

namespace mervane::py {

// A new Python Frame that owns `frame`. On failure the frame's texture,
// device and queue are released and PyErrorSet is thrown with the pending
// Python error.
PyObject* new_frame_object(Frame frame);

}  // namespace mervane::py
