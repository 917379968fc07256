/*
 * Tests log_memory_usage, which writes a header line comparing a MemoryBudget's total with a 512
 * MiB budget, then one line per category. The header is logged at Info within the budget and at
 * Warn above it, while category lines stay at Info, so a sink filtered to Warn sees only the
 * header. Records are captured through CaptureLog or a custom sink, and the last test clears the
 * sink to check that nothing is emitted without one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_budget.hpp"
#include "../util/capture_log.hpp"
#include "util/log.hpp"

namespace {

namespace mlog = mervane::log;
using mervane::MemoryBudget;

using mervane::test::CaptureLog;

// 536870912 bytes is exactly 512 MiB and logs Info; one byte more logs Warn, though both print
// 512.00.
TEST(MemoryBudget, ExactlyTheBudgetIsWithinAndOneByteMoreWarns) {
  struct Case {
    uint64_t other;
    mlog::Level level;
    const char* first;
  } cases[] = {
      {536870912ull, mlog::Level::Info, "Memory usage: 512.00 MiB / 512 MiB (tier: High)"},
      {536870913ull, mlog::Level::Warn, "Memory usage EXCEEDS budget: 512.00 MiB / 512 MiB (tier: High)"},
  };
  for (const Case& c : cases) {
    CaptureLog log;
    MemoryBudget b;
    b.other = c.other;
    mervane::log_memory_usage(b, "High");
    // Six records: the header, four material and IBL lines, then Other.
    ASSERT_EQ(log.records.size(), 6u);
    EXPECT_EQ(log.records[0].level, c.level);
    EXPECT_EQ(log.records[0].message, c.first);
    EXPECT_EQ(log.records[0].target, "mervane::util::memory_budget");
    EXPECT_EQ(log.records[5].message, "  Other:             512.00 MiB");
  }
}

// The total is 2626683 bytes, or 2.505 MiB, printed as 2.51. 5243 bytes prints as 0.01, a zero
// category still gets its 0.00 line, and Other is left out at zero.
TEST(MemoryBudget, CategoryLinesInOrderWithTwoDecimalsAndNoOtherLineWhenZero) {
  CaptureLog log;
  MemoryBudget b;
  b.material_textures = 1572864;  // 1.5 MiB
  b.ibl_irradiance = 1048576;
  b.ibl_brdf_lut = 5243;  // 0.0050001 MiB
  mervane::log_memory_usage(b, "Low");
  std::vector<std::string> messages;
  for (const mervane::test::LogRecord& r : log.records) {
    EXPECT_EQ(r.level, mlog::Level::Info);
    messages.push_back(r.message);
  }
  const std::vector<std::string> expected = {
      "Memory usage: 2.51 MiB / 512 MiB (tier: Low)",
      "  Material textures: 1.50 MiB",
      "  IBL irradiance:    1.00 MiB",
      "  IBL specular:      0.00 MiB",
      "  IBL BRDF LUT:      0.01 MiB",
  };
  EXPECT_EQ(messages, expected);
}

TEST(MemoryBudget, NoRecordsWithoutASink) {
  mlog::set_sink({});
  MemoryBudget b;
  b.other = 1ull << 40;
  mervane::log_memory_usage(b, "Ultra");  // must not crash or emit
  EXPECT_FALSE(mlog::enabled(mlog::Level::Warn));
}

TEST(MemoryBudget, WarningOnlySinkGetsTheOverBudgetLineAlone) {
  std::vector<std::string> seen;
  mlog::set_sink([&](mlog::Level, std::string_view, std::string_view m) { seen.emplace_back(m); },
                 mlog::Level::Warn);
  MemoryBudget b;
  // 600 MiB of specular alone is over the budget.
  b.ibl_specular = 600ull << 20;
  mervane::log_memory_usage(b, "Medium");
  mlog::set_sink({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Memory usage EXCEEDS budget: 600.00 MiB / 512 MiB (tier: Medium)");
}

}  // namespace
