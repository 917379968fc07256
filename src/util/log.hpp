#pragma once
// Levelled logging with targets ("mervane::core::session"). No sink is
// installed: a record is built only when an attached sink admits its level,
// so logging costs one relaxed load otherwise.
//   log::debug("mervane::core::session", "adapter ", name, " ready");
#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace mervane::log {

enum class Level : int { Error = 1, Warn, Info, Debug, Trace };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Attaches a sink (replacing any other) with the most verbose level it takes;
// an empty sink detaches.
void set_sink(Sink sink, Level max_level = Level::Trace);

namespace detail {
extern std::atomic<int> g_max_level;  // 0 while no sink is attached
void emit(Level level, std::string_view target, const std::string& message);
}  // namespace detail

inline bool enabled(Level level) {
  return static_cast<int>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

template <class... Parts>
void write(Level level, std::string_view target, const Parts&... parts) {
  if (!enabled(level)) return;
  std::ostringstream s;
  (s << ... << parts);
  detail::emit(level, target, s.str());
}

template <class... P> void error(std::string_view t, const P&... p) { write(Level::Error, t, p...); }
template <class... P> void warn(std::string_view t, const P&... p) { write(Level::Warn, t, p...); }
template <class... P> void info(std::string_view t, const P&... p) { write(Level::Info, t, p...); }
template <class... P> void debug(std::string_view t, const P&... p) { write(Level::Debug, t, p...); }
template <class... P> void trace(std::string_view t, const P&... p) { write(Level::Trace, t, p...); }

}  // namespace mervane::log
