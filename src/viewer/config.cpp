/*
 * Keeps two process-wide cells, the start-up entry list and the terrain marker, in atomics so they
 * can be set and read from any thread, and turns start-up entries into viewer commands.
 */
#include "viewer/config.hpp"

#include <atomic>
#include <memory>

#include "util/utf8.hpp"
#include "viewer/grammar/grammars.hpp"

namespace mervane::viewer {

namespace {
// A heap list owned through this raw pointer; null means empty.
std::atomic<const std::vector<StartupEntry>*> g_commands{nullptr};
std::atomic<bool> g_terrain_mode{false};
}  // namespace

bool store_initial_commands(std::vector<StartupEntry> entries) {
  auto offered = std::make_unique<const std::vector<StartupEntry>>(std::move(entries));
  const std::vector<StartupEntry>* empty = nullptr;
  // Only a swap from null succeeds, so the first offer wins; a losing offer is freed by its
  // unique_ptr on return.
  if (!g_commands.compare_exchange_strong(empty, offered.get(), std::memory_order_acq_rel)) return false;
  offered.release();  // lives until clear_startup_cells or the end of the process
  return true;
}

const std::vector<StartupEntry>* initial_commands() { return g_commands.load(std::memory_order_acquire); }

std::vector<ViewerCmd> startup_commands(const std::vector<StartupEntry>& entries) {
  std::vector<ViewerCmd> out;
  for (const StartupEntry& entry : entries) {
    if (const auto* command = std::get_if<ViewerCmd>(&entry)) {
      out.push_back(*command);
      continue;
    }
    // Reaching here means the entry holds its string alternative.
    std::string_view trimmed = text::trim(std::get<std::string>(entry));
    if (trimmed.empty()) continue;
    // An unmatched line gives no value and is skipped; a matched line may yield several commands.
    if (auto commands = parse_initial_command(trimmed))
      for (ViewerCmd& command : *commands) out.push_back(std::move(command));
  }
  return out;
}

void set_terrain_mode() { g_terrain_mode.store(true, std::memory_order_release); }
bool terrain_mode() { return g_terrain_mode.load(std::memory_order_acquire); }

void clear_startup_cells() {
  // Frees the stored list, so any pointer returned earlier by initial_commands() dangles.
  delete g_commands.exchange(nullptr, std::memory_order_acq_rel);
  g_terrain_mode.store(false, std::memory_order_release);
}

}  // namespace mervane::viewer
