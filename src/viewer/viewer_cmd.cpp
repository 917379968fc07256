/*
 * Names and debug text for viewer commands. The command table is expanded twice by X-macros: once
 * into kIndices, the declared index of each variant alternative, and once into kNames.
 * Compile-time checks tie both to the ViewerCmd variant's order. debug_text looks up the name by
 * the variant's position and appends a payload. The payload is chosen by overloads and
 * if-constexpr, and its fields are rendered recursively by text_of, with optionals as Some/None
 * and arrays or vectors as bracketed lists.
 */
#include "viewer/viewer_cmd.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/format.hpp"

namespace mervane::viewer {

const char* camera_mode_name(CameraMode mode) { return mode == CameraMode::Orbit ? "Orbit" : "Fps"; }

namespace {
// Indexed by GiVizMode's underlying value, so the order must stay None, Composite, Ao, Ssgi, Ssr.
constexpr const char* kGiVizNames[] = {"None", "Composite", "Ao", "Ssgi", "Ssr"};
// parse_gi_viz_mode returns the position of the matching word as the mode, so this must keep
// kGiVizNames' order.
constexpr const char* kGiVizWords[] = {"none", "composite", "ao", "ssgi", "ssr"};

#define MV_CMD_INDEX(index, Name, Kind) index,
// Entry i is the declared index of variant alternative i; declared indices may have gaps, variant
// positions do not.
constexpr std::array kIndices = {MV_VIEWER_CMDS(MV_CMD_INDEX)};
#undef MV_CMD_INDEX

// Gaps are allowed, but a reordered or repeated table entry fails the build, as does any index
// above 156.
constexpr bool strictly_increasing() {
  for (size_t i = 1; i < kIndices.size(); ++i)
    if (kIndices[i] <= kIndices[i - 1]) return false;
  return kIndices.back() <= 156;
}
static_assert(strictly_increasing(), "viewer command indices must follow declaration order");
// One index per alternative, so command.index() always lands inside kIndices and kNames.
static_assert(kIndices.size() == std::variant_size_v<ViewerCmd>);

std::string text_of(float v) { return fmt::short_f32(v); }
std::string text_of(uint32_t v) { return std::to_string(v); }
std::string text_of(int32_t v) { return std::to_string(v); }
std::string text_of(uint64_t v) { return std::to_string(v); }
std::string text_of(bool v) { return fmt::boolean(v); }
std::string text_of(const std::string& v) { return fmt::quoted(v); }
// Declared ahead so that the text_of calls inside braces and the templates below find the
// optional, array and vector overloads.
template <typename T>
std::string text_of(const std::optional<T>& v);
template <typename T, size_t N>
std::string text_of(const std::array<T, N>& v);
template <typename T>
std::string text_of(const std::vector<T>& v);

// "{ a: 1, b: None }" for a record with named fields.
template <typename R>
std::string braces(const R& r) {
  std::string s = "{ ";
  bool first = true;
  r.fields([&](std::string_view name, const auto& value) {
    // A field declared as, say, `default_` prints as `default`.
    if (name.ends_with('_')) name.remove_suffix(1);
    s += (first ? "" : ", ") + std::string(name) + ": " + text_of(value);
    first = false;
  });
  return s + " }";
}
// Only records made by MV_RECORD carry kName; nested records print as "Name { .. }".
template <typename R>
  requires requires { R::kName; }
std::string text_of(const R& r) {
  return std::string(R::kName) + " " + braces(r);
}
template <typename T>
std::string text_of(const std::optional<T>& v) {
  return v ? "Some(" + text_of(*v) + ")" : "None";
}
template <typename Seq>
std::string list_text(const Seq& v) {
  std::string s = "[";
  // A vector {1u, 2u} gives "[1, 2]"; an empty one gives "[]".
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + text_of(v[i]);
  return s + "]";
}
template <typename T, size_t N>
std::string text_of(const std::array<T, N>& v) {
  return list_text(v);
}
template <typename T>
std::string text_of(const std::vector<T>& v) {
  return list_text(v);
}

// Payload text: "(..)", " { .. }", or "" for a variant without payload.
template <typename T>
std::string payload(const T& c) {
  // Checked in this order: a struct with `value` gives "(..)", a named record " { .. }", a path
  // struct "(..)" (an optional path gives "(Some(..))" or "(None)"), and a unit struct nothing.
  if constexpr (requires { c.value; }) return "(" + text_of(c.value) + ")";
  else if constexpr (requires { T::kName; }) return " " + braces(c);
  else if constexpr (requires { c.path; }) return "(" + text_of(c.path) + ")";
  else return "";
}
// These three commands are not from the table; as non-templates these overloads beat the generic
// payload.
std::string payload(const cmd::GiToggle& c) {
  return "(" + fmt::quoted(effect_word(c.effect)) + ", " + text_of(c.on) + ")";
}
std::string payload(const cmd::SetGiViz& c) { return std::string("(") + gi_viz_mode_name(c.mode) + ")"; }
std::string payload(const cmd::SetSize& c) { return "(" + text_of(c.width) + ", " + text_of(c.height) + ")"; }

#define MV_CMD_NAME(index, Name, Kind) #Name,
// Stringized in the same order as kIndices, so both are indexed by variant position.
constexpr const char* kNames[] = {MV_VIEWER_CMDS(MV_CMD_NAME)};
#undef MV_CMD_NAME
}  // namespace

const char* gi_viz_mode_name(GiVizMode mode) { return kGiVizNames[static_cast<uint32_t>(mode)]; }

std::optional<GiVizMode> parse_gi_viz_mode(std::string_view word) {
  // 5 is the number of words; matching is exact and case-sensitive.
  for (uint32_t i = 0; i < 5; ++i)
    if (word == kGiVizWords[i]) return static_cast<GiVizMode>(i);
  return std::nullopt;
}

const char* point_color_mode_name(PointColorMode mode) {
  switch (mode) {
    case PointColorMode::Rgb: return "Rgb";
    case PointColorMode::Intensity: return "Intensity";
    // Elevation and any other value fall here.
    default: return "Elevation";
  }
}

const char* effect_word(Effect effect) {
  switch (effect) {
    case Effect::Ssgi: return "ssgi";
    case Effect::Ssr: return "ssr";
    // Ssao and any other value fall here.
    default: return "ssao";
  }
}

int command_index(const ViewerCmd& command) { return kIndices[command.index()]; }

std::string debug_text(const ViewerCmd& command) {
  // The name plus the payload, e.g. "Quit" + "" or "SetSize" + "(640, 480)".
  return kNames[command.index()] + std::visit([](const auto& c) { return payload(c); }, command);
}

}  // namespace mervane::viewer
