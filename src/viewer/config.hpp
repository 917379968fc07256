#pragma once
// The viewer's window and camera configuration and the two process-wide
// set-once cells filled by the entry functions: the start-up list and the
// terrain mode marker.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct ViewerConfig {
  std::string title;
  uint32_t width = 1024;
  uint32_t height = 768;
  bool vsync = true;
  float fov_deg = 45.0f;
  float znear = 0.1f;
  float zfar = 1000.0f;
  std::optional<uint32_t> snapshot_width;
  std::optional<uint32_t> snapshot_height;
};

// One start-up entry: a ready command (paths kept exactly as given) or a
// text line for the start-up grammar.
using StartupEntry = std::variant<ViewerCmd, std::string>;

// Offers the list to the start-up cell; the first offer fills it, later
// offers are discarded. Returns whether the cell took it.
bool store_initial_commands(std::vector<StartupEntry> entries);
// The stored list, or null when the cell is empty.
const std::vector<StartupEntry>* initial_commands();

// The commands of `entries` in order: ready commands as they are, text lines
// trimmed and read by the start-up grammar (empty and unmatched lines dropped).
std::vector<ViewerCmd> startup_commands(const std::vector<StartupEntry>& entries);

// Fills the terrain mode marker (once); tests it.
void set_terrain_mode();
bool terrain_mode();

// Empties the start-up cell and the terrain marker, for a loop given back
// after an interrupted run; a list read from the cell before is then gone.
void clear_startup_cells();

}  // namespace mervane::viewer
