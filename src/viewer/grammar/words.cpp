/*
 * Maps command words to values by exact, case-sensitive comparison. Capture words become a
 * default-constructed capture command, `brdf` words become model codes and `lit-debug` words
 * become debug codes.
 */
#include "viewer/grammar/words.hpp"

namespace mervane::viewer::grammar {

std::optional<ViewerCmd> capture_command(std::string_view w) {
  using namespace cmd;
  if (w == "cornell") return CaptureP51Cornell{};
  if (w == "grid") return CaptureP51Grid{};
  if (w == "sweep") return CaptureP51Sweep{};
  if (w == "ssgi-cornell") return CaptureP52SsgiCornell{};
  if (w == "ssgi-temporal") return CaptureP52SsgiTemporal{};
  if (w == "ssr-glossy") return CaptureP53SsrGlossy{};
  if (w == "ssr-thickness") return CaptureP53SsrThickness{};
  if (w == "gi-stack") return CaptureP54GiStack{};
  return std::nullopt;
}

uint32_t brdf_code(std::string_view w) {
  // Several spellings share one code. Any word not listed, an empty one included, falls through to
  // 4 rather than failing, so a misspelled model name still selects a model.
  if (w == "lam" || w == "lambert") return 0;
  if (w == "phong") return 1;
  if (w == "disney" || w == "principled" || w == "disney-principled") return 6;
  return 4;
}

uint32_t lit_debug_code(std::string_view w) {
  // Both the digit and the names are accepted. Any other word, for example "3", gives 0.
  if (w == "1" || w == "rough" || w == "smoke") return 1;
  if (w == "2" || w == "ndf") return 2;
  return 0;
}

}  // namespace mervane::viewer::grammar
