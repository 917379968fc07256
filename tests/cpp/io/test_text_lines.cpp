/*
 * Tests io::LineReader and the token parsers. lines_of writes the given bytes to a scratch file
 * and drains a reader over it, returning the lines up to the first error and its text. The reader
 * splits at line feeds, drops a carriage return just before one, handles lines longer than its
 * read block and stops at invalid UTF-8. next_token splits at Unicode white space. parse_f32_or
 * and parse_i32_or_zero accept only whole decimal tokens and otherwise return their fallback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../gi_verification/scratch_dir.hpp"
#include "io/text_lines.hpp"

using namespace mervane;

namespace {

// All lines of `content`, or the error text.
std::vector<std::string> lines_of(const std::string& content, std::string* error = nullptr) {
  const test::ScratchDir dir;
  const std::string path = dir.file("lines.txt");
  // Binary mode writes carriage returns exactly as given, so the reader sees the raw bytes.
  std::ofstream(path, std::ios::binary) << content;
  auto file = InputFile::open(path);
  EXPECT_TRUE(file.ok());
  io::LineReader reader(std::move(file).value());
  std::vector<std::string> out;
  std::string_view line;
  for (;;) {
    // next yields an error, false at end of file, or true with line set to the next line; the loop
    // handles those three outcomes in that order.
    auto more = reader.next(line);
    if (!more) {
      if (error) *error = more.error().display();
      break;
    }
    if (!*more) break;
    // The view is copied into a string so the returned vector owns its text.
    out.emplace_back(line);
  }
  return out;
}

}  // namespace

TEST(LineReader, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
  using V = std::vector<std::string>;
  EXPECT_EQ(lines_of("a\r\nb\nc"), (V{"a", "b", "c"}));
  // A final line feed ends the last line without adding an empty one, but two line feeds in a row
  // do give an empty line.
  EXPECT_EQ(lines_of("a\n\n"), (V{"a", ""}));
  EXPECT_EQ(lines_of("x\r"), (V{"x\r"}));  // a last line keeps a lone carriage return
  // An empty file yields no lines at all, not a single empty one.
  EXPECT_EQ(lines_of(""), V{});
}

TEST(LineReader, LinesLongerThanTheReadBlockAndCarriageReturnsAtItsEdge) {
  const std::string long_line(20000, 'v');
  // Shifting the first line by one byte at a time moves the CR LF pair across the read block's
  // edge, as the test name says, so a carriage return separated from its line feed must still be
  // dropped.
  for (size_t pad : {8190u, 8191u, 8192u}) {
    const std::string first(pad, 'a');
    const auto lines = lines_of(first + "\r\n" + long_line + "\nend");
    ASSERT_EQ(lines.size(), 3u) << pad;
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], long_line);
    EXPECT_EQ(lines[2], "end");
  }
}

TEST(LineReader, RefusesInvalidUtf8) {
  const char* bad[] = {"\xff", "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok \xe2\x82", "\x80"};
  for (const char* text : bad) {
    std::string error;
    // Each bad sequence sits on the second line, so "first" is returned before the reader fails,
    // which is why exactly one line comes back along with the error text.
    const auto lines = lines_of(std::string("first\n") + text + "\nlast\n", &error);
    EXPECT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(error, "stream did not contain valid UTF-8") << text;
  }
  // Valid two-, three- and four-byte sequences pass, giving one line.
  EXPECT_EQ(lines_of("\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n").size(), 1u);
}

TEST(Tokens, UnicodeWhiteSpaceSeparates) {
  // The multi-byte sequences here separate tokens just as the space and tab do; none of them ends
  // up inside a token.
  std::string_view rest = "\xc2\xa0 f\t1\xe2\x80\x8a" "2\xe3\x80\x80" "3\xe2\x80\xa9\xc2\x85";
  std::vector<std::string> tokens;
  std::string_view t;
  while (io::next_token(rest, t)) tokens.emplace_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"f", "1", "2", "3"}));
  // Not White_Space: U+200B and U+00A1 stay inside tokens.
  rest = "a\xe2\x80\x8b" "b\xc2\xa1";
  ASSERT_TRUE(io::next_token(rest, t));
  EXPECT_EQ(t, "a\xe2\x80\x8b" "b\xc2\xa1");
}

TEST(Tokens, FloatsMustBeWholeDecimalNumbers) {
  struct Case {
    const char* token;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // An expected value of -7 marks a rejection, since -7 is the fallback passed in. Overflow gives
  // infinity, underflow gives zero with the sign kept, and hex, NaN payloads, doubled signs, a
  // bare exponent, empty text and a cut-off "infinit" are rejected.
  const Case cases[] = {
      {"1", 1},         {"+1.5", 1.5f},   {"-2e1", -20},  {".5", 0.5f},    {"5.", 5},     {"1E2", 100},
      {"1e+2", 100},    {"INF", inf},     {"-infinity", -inf}, {"1e39", inf}, {"-1e-999999999999", -0.0f}, {"1e999999999999", inf},
      {"1e-50", 0},     {"0.00000000000000000000000000000000000000000000000000001", 0},
      {"100000000000000000000000000000000000000000", inf}, {"abc", -7},  {"1,5", -7}, {"0x10", -7},
      {"nan(1)", -7},   {"++1", -7},      {"+-1", -7},    {"1e", -7},      {"", -7},      {"infinit", -7},
  };
  for (const Case& c : cases) {
    const float got = io::parse_f32_or(c.token, -7);
    EXPECT_EQ(got, c.value) << c.token;
    // EXPECT_EQ counts -0 and +0 as equal, so the sign is checked separately; this is how
    // "-1e-999999999999" is shown to give -0.
    EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.token;
  }
  // NaN never equals itself, so it is checked with isnan.
  EXPECT_TRUE(std::isnan(io::parse_f32_or("NaN", -7)));
}

TEST(Tokens, IntegersOutOfRangeOrMalformedAreZero) {
  struct Case {
    const char* token;
    int32_t value;
  };
  // Both int32 limits parse, but one past the maximum, a doubled sign, a decimal point, empty text
  // or a lone sign all give 0.
  const Case cases[] = {{"7", 7},     {"+7", 7},   {"-3", -3},          {"2147483647", 2147483647},
                        {"-2147483648", INT32_MIN}, {"2147483648", 0}, {"+-1", 0}, {"1.0", 0},
                        {"", 0},      {"x", 0},    {"-", 0}};
  for (const Case& c : cases) EXPECT_EQ(io::parse_i32_or_zero(c.token), c.value) << c.token;
}
