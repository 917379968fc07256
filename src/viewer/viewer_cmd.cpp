#include "viewer/viewer_cmd.hpp"

#include "util/format.hpp"

namespace mervane::viewer {

const char* camera_mode_name(CameraMode mode) { return mode == CameraMode::Orbit ? "Orbit" : "Fps"; }

namespace {
std::string optional_text(const std::optional<std::string>& v) {
  return v ? "Some(" + fmt::quoted(*v) + ")" : "None";
}
struct Debug {
  std::string operator()(const cmd::Quit&) const { return "Quit"; }
  std::string operator()(const cmd::Snapshot& c) const { return "Snapshot(" + optional_text(c.path) + ")"; }
  std::string operator()(const cmd::LoadObj& c) const { return "LoadObj(" + fmt::quoted(c.path) + ")"; }
  std::string operator()(const cmd::LoadGltf& c) const { return "LoadGltf(" + fmt::quoted(c.path) + ")"; }
};
}  // namespace

std::string debug_text(const ViewerCmd& command) { return std::visit(Debug{}, command); }

}  // namespace mervane::viewer
