// Row ranges split over threads: coverage, and a part that throws.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "terrain/analysis/row_split.hpp"

namespace mervane::terrain {
namespace {

TEST(RowSplit, PartsCoverEveryRowOnce) {
  for (size_t parts : {1, 3, 8}) {
    std::vector<std::atomic<int>> seen(101);
    for_row_parts(101, parts, [&](size_t, size_t r0, size_t r1) {
      for (size_t r = r0; r < r1; ++r) ++seen[r];
    });
    for (size_t r = 0; r < seen.size(); ++r) EXPECT_EQ(seen[r], 1) << parts << " parts, row " << r;
  }
}

// A throwing part, on a worker or on the calling thread, reaches the caller
// after the other parts have finished.
TEST(RowSplit, AThrowingPartReachesTheCaller) {
  for (size_t bad : {0, 2, 5}) {
    std::atomic<int> finished{0};
    auto call = [&] {
      for_row_parts(60, 6, [&](size_t p, size_t, size_t) {
        if (p == bad) throw std::bad_alloc();
        ++finished;
      });
    };
    EXPECT_THROW(call(), std::bad_alloc) << "part " << bad;
    EXPECT_EQ(finished, 5) << "part " << bad;
  }
  // Of several throwing parts, the lowest one's exception.
  try {
    for_row_parts(60, 6, [](size_t p, size_t, size_t) {
      if (p >= 3) throw std::runtime_error(std::to_string(p));
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "3");
  }
}

}  // namespace
}  // namespace mervane::terrain
