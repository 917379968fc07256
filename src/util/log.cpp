/*
 * Keeps the one sink behind a mutex and copies its level into the atomic that enabled() reads. A
 * detached sink stores 0, which is below every level, so callers skip building records.
 */
#include "util/log.hpp"

#include <mutex>

namespace mervane::log {
namespace detail {
std::atomic<int> g_max_level{0};
}

namespace {
std::mutex g_mutex;
Sink& sink() {
  static Sink s;
  return s;
}
}  // namespace

void set_sink(Sink s, Level max_level) {
  std::lock_guard lock(g_mutex);
  bool on = static_cast<bool>(s);
  sink() = std::move(s);
  detail::g_max_level.store(on ? static_cast<int>(max_level) : 0, std::memory_order_relaxed);
}

void detail::emit(Level level, std::string_view target, const std::string& message) {
  std::lock_guard lock(g_mutex);
  if (sink()) sink()(level, target, message);
}

}  // namespace mervane::log
