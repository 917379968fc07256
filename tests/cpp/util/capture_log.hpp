#pragma once
// Captures every log record written while it lives (tests only).
#include <string>
#include <string_view>
#include <vector>

#include "util/log.hpp"

namespace mervane::test {

struct LogRecord {
  log::Level level;
  std::string target;
  std::string message;
};

class CaptureLog {
 public:
  CaptureLog() {
    log::set_sink([this](log::Level l, std::string_view t, std::string_view m) {
      records.push_back({l, std::string(t), std::string(m)});
    });
  }
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;
  ~CaptureLog() { log::set_sink({}); }

  // Messages of one level, in order.
  std::vector<std::string> messages(log::Level level) const {
    std::vector<std::string> out;
    for (const LogRecord& r : records)
      if (r.level == level) out.push_back(r.message);
    return out;
  }

  std::vector<LogRecord> records;
};

}  // namespace mervane::test
