/*
 * Checks the log sink: with none set even Error is disabled, and one set at Info gets each
 * admitted message as "target|message" until it is detached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/log.hpp"

namespace mlog = mervane::log;

TEST(Log, NothingIsBuiltWithoutASink) {
  mlog::set_sink({});
  EXPECT_FALSE(mlog::enabled(mlog::Level::Error));
  mlog::info("mervane::test", "value ", 3);  // no sink: goes nowhere
}

TEST(Log, SinkReceivesAdmittedLevelsWithTarget) {
  std::vector<std::string> seen;
  mlog::set_sink([&](mlog::Level, std::string_view target, std::string_view msg) {
    seen.push_back(std::string(target) + "|" + std::string(msg));
  }, mlog::Level::Info);
  mlog::info("mervane::core::session", "adapter ", 7);
  mlog::debug("mervane::core::session", "hidden");
  mlog::set_sink({});
  mlog::warn("mervane::core::session", "after detach");
  // Debug falls below the Info threshold and warn comes after detaching, so one entry remains.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "mervane::core::session|adapter 7");
}
