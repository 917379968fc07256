/*
 * Tests for extension_mismatch and has_extension, which compare the extension of a path's last
 * component with an expected one while ignoring ASCII case. extension_mismatch returns the
 * differing extension, or nothing when the extension matches or there is none. has_extension is
 * true only when an extension is present and matches.
 */
#include <gtest/gtest.h>

#include "core/file_extension.hpp"

using mervane::extension_mismatch;

TEST(FileExtension, MatchesTheLastComponentIgnoringAsciiCase) {
  struct Case {
    const char* path;
    const char* found;  // null: the check passes
  };
  // No dot, a leading dot only, an empty path, and trailing slash or dot components all pass. A
  // trailing dot reports an empty extension. Backslash paths are judged by their final extension.
  const Case cases[] = {
      {"out.png", nullptr},
      {"out.PNG", nullptr},
      {"dir.exr/out.Png", nullptr},
      {"out", nullptr},
      {".png", nullptr},
      {"dir/.png", nullptr},
      {"", nullptr},
      {"/", nullptr},
      {"..", nullptr},
      {"a/..", nullptr},
      {"out.png/", nullptr},
      {"out.png/.", nullptr},
      {"..png", nullptr},
      {"out.jpg", "jpg"},
      {"out.", ""},
      {"a.png.bak", "bak"},
      {"C:\\images\\out.tif", "tif"},
      {"dir\\out.png", nullptr},
      {"out.pngx", "pngx"},
  };
  for (const Case& c : cases) {
    auto got = extension_mismatch(c.path, "png");
    if (c.found) {
      ASSERT_TRUE(got.has_value()) << c.path;
      EXPECT_EQ(*got, c.found) << c.path;
    } else {
      EXPECT_FALSE(got.has_value()) << c.path << " -> " << got.value_or("");
    }
  }
}

TEST(FileExtension, HasExtensionNeedsOneThatMatches) {
  struct Case {
    const char* path;
    bool expected;
  };
  // A name such as .png and a trailing dot count as no extension here. has_extension is false for
  // them, even though extension_mismatch lets .png pass.
  const Case cases[] = {
      {"out.png", true}, {"dir/out.PnG", true}, {"out", false},        {".png", false},
      {"out.", false},   {"a.png.bak", false},  {"dir.png/out", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mervane::has_extension(c.path, "png"), c.expected) << c.path;
}
