/*
 * Checks window_size_error against a table of widths, heights and device limits. Each row expects
 * either no message or the exact text, which names the sizes as passed and the lower limit that
 * refuses them: the device's limit when it is the smaller, otherwise the window system's 65535.
 */
#include <gtest/gtest.h>

#include "viewer/surface.hpp"

namespace mervane::viewer {
namespace {

TEST(WindowSizeError, NamesTheSizesAsGivenAndTheLimitThatRefusesThem) {
  struct Case {
    uint32_t width, height, device_limit;
    const char* error;  // null: accepted
  } cases[] = {
      {16384, 16384, 16384, nullptr},
      {1, 1, 16384, nullptr},
      {100000, 50000, 16384, "window size 100000x50000 exceeds the device limit 16384"},
      {64, 16385, 16384, "window size 64x16385 exceeds the device limit 16384"},
      {4294967295u, 64, 16384, "window size 4294967295x64 exceeds the device limit 16384"},
      // A device beyond X11's 16-bit sides: the window system's limit holds.
      {65535, 65535, 1u << 17, nullptr},
      {65536, 64, 1u << 17, "window size 65536x64 exceeds the window system limit 65535"},
      {64, 100000, 1u << 17, "window size 64x100000 exceeds the window system limit 65535"},
  };
  for (const Case& k : cases) {
    auto e = window_size_error(k.width, k.height, k.device_limit);
    // value_or turns a wrongly accepted size into a readable mismatch instead of a dereference of
    // an empty optional.
    if (k.error) EXPECT_EQ(e.value_or("<accepted>"), k.error);
    else EXPECT_FALSE(e.has_value()) << *e;
  }
}

}  // namespace
}  // namespace mervane::viewer
