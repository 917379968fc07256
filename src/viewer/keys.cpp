/*
 * Turns the held-key set into three movement axes: W/ArrowUp against S/ArrowDown, D/ArrowRight
 * against A/ArrowLeft, and E against Q.
 */
#include "viewer/keys.hpp"

namespace mervane::viewer {

MoveAxes held_axes(const std::set<Key>& held, bool shift_held) {
  const float r = shift_held ? 2.0f : 1.0f;
  auto axis = [&](Key plus, Key plus_alt, Key minus, Key minus_alt) {
    float v = 0.0f;
    if (held.count(plus) || held.count(plus_alt)) v += r;
    if (held.count(minus) || held.count(minus_alt)) v -= r;
    return v;
  };
  // E and Q have no alternates, so each is passed twice. With W and ArrowUp held under Shift the
  // first axis is 2, not 4.
  return {axis(Key::W, Key::ArrowUp, Key::S, Key::ArrowDown), axis(Key::D, Key::ArrowRight, Key::A, Key::ArrowLeft),
          axis(Key::E, Key::E, Key::Q, Key::Q)};
}

}  // namespace mervane::viewer
