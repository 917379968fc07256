/*
 * Text forms of the two style records. Colours print as four floats, and only the fields named in
 * each string appear, so widths, intensities, radius and pulse speed are left out.
 */
#include "picking/styles.hpp"

#include "util/format.hpp"

namespace mervane {

std::string repr(const SelectionStyle& s) {
  return "SelectionStyle(color=" + fmt::tuple_f32(s.color.data(), 4) + ", outline=" + fmt::boolean(s.outline) +
         ", glow=" + fmt::boolean(s.glow) + ")";
}

std::string repr(const HighlightStyle& h) {
  return "HighlightStyle(effect='" + h.effect + "', color=" + fmt::tuple_f32(h.color.data(), 4) + ")";
}

}  // namespace mervane
