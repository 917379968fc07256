/*
 * Builds Python-style repr strings for label flags and styles; the style's repr shows only size,
 * color, priority and halo width.
 */
#include "labels/style.hpp"

#include "util/format.hpp"

namespace mervane {

std::string repr(const LabelFlags& f) {
  return std::string("LabelFlags(underline=") + fmt::boolean(f.underline) + ", small_caps=" +
         fmt::boolean(f.small_caps) + ", leader=" + fmt::boolean(f.leader) + ")";
}

std::string repr(const LabelStyle& s) {
  return "LabelStyle(size=" + fmt::plain_f32(s.size) + ", color=" + fmt::tuple_f32(s.color.data(), 4) +
         ", priority=" + std::to_string(s.priority) + ", halo_width=" + fmt::plain_f32(s.halo_width) + ")";
}

}  // namespace mervane
