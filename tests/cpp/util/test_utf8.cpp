/*
 * Checks the UTF-8 helpers. valid_utf8 and decode_utf8 must agree on each case, including overlong
 * forms, surrogates, values past U+10FFFF and truncation. to_valid_utf8 replaces each bad byte
 * with U+FFFD. trim and split_whitespace treat Unicode spaces as separators but never a broken
 * sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/utf8.hpp"

using namespace mervane;

TEST(Utf8, ValidityAndDecodingAgreeOnWellFormedSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii, longer than eight bytes", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},  // é € 😀 U+10FFFF
      {"abcdefgh\xC3", false},                                          // cut after an ASCII block
      {"\xC0\xAF", false},                                              // overlong two-byte form
      {"\xE0\x80\xAF", false},                                          // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},                                      // overlong four-byte form
      {"\xED\xA0\x80", false},                                          // surrogate U+D800
      {"\xF4\x90\x80\x80", false},                                      // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},                                  // five-byte lead
      {"\x80", false},                                                  // lone continuation byte
      {"\xE2\x82", false},                                              // truncated sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(text::valid_utf8(c.bytes), c.valid);
    std::u32string cps;
    // decode_utf8 returns validity as well as code points, so it is checked against the same
    // expectation as valid_utf8.
    EXPECT_EQ(decode_utf8(c.bytes, cps), c.valid);
  }
  std::u32string cps;
  ASSERT_TRUE(decode_utf8("a\xC3\xA9\xF0\x9F\x98\x80", cps));
  EXPECT_EQ(cps, (std::u32string{U'a', U'\u00E9', U'\U0001F600'}));
}

TEST(Utf8, InvalidBytesAreReplacedOneByOne) {
  // \xFF becomes one U+FFFD (EF BF BD) and the cut E2 82 gives two, one per byte; the literal is
  // split so \xFF is not read together with b as one escape.
  EXPECT_EQ(text::to_valid_utf8("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  // An existing U+FFFD is valid text and passes unchanged.
  EXPECT_EQ(text::to_valid_utf8("\xEF\xBF\xBD ok"), "\xEF\xBF\xBD ok");
}

TEST(Utf8, TrimmingAndSplittingUseUnicodeWhiteSpace) {
  using V = std::vector<std::string_view>;
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", nel = "\xC2\x85";
  // Space, tab and no-break space at the front, and ideographic space and CR LF at the end, are
  // trimmed, while the inner ASCII space stays.
  EXPECT_EQ(text::trim(" \t" + nbsp + "x y" + ideographic + "\r\n"), "x y");
  EXPECT_EQ(text::trim(nbsp + ideographic), "");
  EXPECT_EQ(text::trim("x\xC2"), "x\xC2");             // a cut sequence is not white space
  EXPECT_EQ(text::trim("\xA0x\x85"), "\xA0x\x85");     // nor are lone continuation bytes
  EXPECT_EQ(text::trim("\xE2\x80x"), "\xE2\x80x");
  // NEL (C2 85) and em space (E2 80 83) split like ASCII spaces; the literal is split so \x83 does
  // not absorb the 8.
  EXPECT_EQ(text::split_whitespace("-Y 4" + nel + "+X\xE2\x80\x83" "8 "), (V{"-Y", "4", "+X", "8"}));
  EXPECT_EQ(text::split_whitespace("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"), (V{"\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"}));
  // A lone line separator (E2 80 A8) between spaces leaves no fields.
  EXPECT_TRUE(text::split_whitespace(" \xE2\x80\xA8 ").empty());
}
