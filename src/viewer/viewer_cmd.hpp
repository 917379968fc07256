#pragma once
// Requests made to the interactive viewer: typed lines and start-up entries
// become ViewerCmd values, executed on the event-loop thread. The variants
// come from one table (viewer_cmd_table.inc), in declaration order.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "viewer/viewer_cmd_records.inc"
#include "viewer/viewer_cmd_table.inc"

namespace mervane::viewer {

enum class CameraMode { Orbit, Fps };
const char* camera_mode_name(CameraMode mode);

enum class GiVizMode : uint32_t { None = 0, Composite = 1, Ao = 2, Ssgi = 3, Ssr = 4 };
const char* gi_viz_mode_name(GiVizMode mode);
// "none", "composite", "ao", "ssgi", "ssr" (exact); absent for any other word.
std::optional<GiVizMode> parse_gi_viz_mode(std::string_view word);

enum class PointColorMode : uint32_t { Elevation = 0, Rgb = 1, Intensity = 2 };
const char* point_color_mode_name(PointColorMode mode);

// One of the three screen-space effects, written as its word.
enum class Effect { Ssao, Ssgi, Ssr };
const char* effect_word(Effect effect);

using Floats2 = std::array<float, 2>;
using Floats3 = std::array<float, 3>;
using Floats4 = std::array<float, 4>;
using Floats8 = std::array<float, 8>;  // vector-overlay vertex: x, y, z, r, g, b, a, feature id
template <typename T>
using Opt = std::optional<T>;

// A record with named fields; fields(f) calls f(name, value) in declaration
// order (a trailing "_" of a name that is a C++ keyword is not part of it).
#define MV_FIELD_DECL(type, name) type name{};
#define MV_FIELD_VISIT(type, name) f(#name, name);
#define MV_RECORD(Name)                 \
  struct Name {                         \
    static constexpr const char* kName = #Name; \
    MV_##Name(MV_FIELD_DECL)            \
    template <typename F>               \
    void fields(F&& f) const {          \
      MV_##Name(MV_FIELD_VISIT)         \
    }                                   \
  };
MV_VIEWER_CONFIG_RECORDS(MV_RECORD)

namespace cmd {
#define MV_CMD_UNIT(Name) struct Name {};
#define MV_CMD_F32(Name) struct Name { float value; };
#define MV_CMD_U32(Name) struct Name { uint32_t value; };
#define MV_CMD_BOOL(Name) struct Name { bool value; };
#define MV_CMD_TEXT(Name) struct Name { std::string value; };
#define MV_CMD_PATH(Name) struct Name { std::string path; };
#define MV_CMD_OPT_PATH(Name) struct Name { std::optional<std::string> path; };
#define MV_CMD_SPECIAL(Name)
#define MV_CMD_NAMED(Name) MV_RECORD(Name)
#define MV_CMD_DEFINE(index, Name, Kind) MV_CMD_##Kind(Name)
MV_VIEWER_CMDS(MV_CMD_DEFINE)
#undef MV_CMD_DEFINE

struct GiToggle {
  Effect effect;
  bool on;
};
struct SetGiViz {
  GiVizMode mode;
};
struct SetSize {
  uint32_t width, height;
};
}  // namespace cmd

#define MV_CMD_TYPE(index, Name, Kind) , cmd::Name
template <typename, typename... T>
struct CmdVariant {
  using type = std::variant<T...>;
};
using ViewerCmd = CmdVariant<void MV_VIEWER_CMDS(MV_CMD_TYPE)>::type;
#undef MV_CMD_TYPE

// The variant's declared index (0 for GiToggle .. 156).
int command_index(const ViewerCmd& command);

// The command's debug text: `Quit`, `GiToggle("ssao", true)`,
// `SnapshotWithSize { path: "a.png", width: Some(640), height: None }`.
std::string debug_text(const ViewerCmd& command);

}  // namespace mervane::viewer
