#pragma once
// Physical keys the viewer reacts to, independent of the window system.
#include <set>

#include "viewer/camera_controller.hpp"

namespace mervane::viewer {

enum class Key { W, A, S, D, Q, E, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, ShiftLeft, ShiftRight, Tab, Other };

// The movement axes of the held keys, each r = 2 with Shift held, else 1;
// opposite keys cancel, a key and its arrow count once.
MoveAxes held_axes(const std::set<Key>& held, bool shift_held);

}  // namespace mervane::viewer
