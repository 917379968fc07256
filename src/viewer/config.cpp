#include "viewer/config.hpp"

#include <atomic>
#include <mutex>

namespace mervane::viewer {

namespace {
std::once_flag g_commands_once;
std::atomic<const std::vector<StartupEntry>*> g_commands{nullptr};
std::atomic<bool> g_terrain_mode{false};
}  // namespace

bool store_initial_commands(std::vector<StartupEntry> entries) {
  bool taken = false;
  std::call_once(g_commands_once, [&] {
    // Lives until the process ends.
    g_commands.store(new std::vector<StartupEntry>(std::move(entries)), std::memory_order_release);
    taken = true;
  });
  return taken;
}

const std::vector<StartupEntry>* initial_commands() { return g_commands.load(std::memory_order_acquire); }

void set_terrain_mode() { g_terrain_mode.store(true, std::memory_order_release); }
bool terrain_mode() { return g_terrain_mode.load(std::memory_order_acquire); }

}  // namespace mervane::viewer
