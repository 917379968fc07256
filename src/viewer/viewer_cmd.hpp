#pragma once
// Requests made to the interactive viewer: typed lines and start-up entries
// become ViewerCmd values, executed on the event-loop thread.
#include <optional>
#include <string>
#include <variant>

namespace mervane::viewer {

enum class CameraMode { Orbit, Fps };
const char* camera_mode_name(CameraMode mode);

namespace cmd {
struct Quit {};
struct Snapshot {
  std::optional<std::string> path;
};
struct LoadObj {
  std::string path;
};
struct LoadGltf {
  std::string path;
};
}  // namespace cmd

using ViewerCmd = std::variant<cmd::Quit, cmd::Snapshot, cmd::LoadObj, cmd::LoadGltf>;

// The command's debug text: `Quit`, `Snapshot(Some("a.png"))`, `LoadObj("m.obj")`.
std::string debug_text(const ViewerCmd& command);

}  // namespace mervane::viewer
