/*
 * Pins down the text forms: short_f32 writes the shortest digits that read back to the same float,
 * plain_f32 writes without an exponent, fixed rounds the exact stored binary value, quoted escapes
 * like a debug string, and tuple_f32 joins short forms in parentheses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/format.hpp"

namespace fmt = mervane::fmt;

TEST(Format, ShortestFloat) {
  struct Case {
    float v;
    const char* text;
  };
  // Exponent form appears from 1e16 up and at 1e-5 and below, while 9.999e15 and 0.0001 stay
  // positional; 0.30000001f prints as 0.3 because that is the shortest text reading back to the
  // same float.
  const Case cases[] = {
      {0.0f, "0.0"},      {1.0f, "1.0"},        {0.8f, "0.8"},       {100.0f, "100.0"},
      {-2.0f, "-2.0"},    {0.1f, "0.1"},        {1e-5f, "1e-5"},     {1.5e16f, "1.5e16"},
      {1e16f, "1e16"},    {9.999e15f, "9999000000000000.0"}, {0.0001f, "0.0001"},
      {3.4028235e38f, "3.4028235e38"}, {123456.79f, "123456.79"}, {0.30000001f, "0.3"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {1.25e-7f, "1.25e-7"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt::short_f32(c.v), c.text) << c.v;
}

TEST(Format, PlainFloatIsShortestWithoutExponent) {
  struct Case {
    float v;
    const char* text;
  };
  const Case cases[] = {
      {1.0f, "1"},        {0.5f, "0.5"},          {-0.0f, "-0"},        {0.0f, "0"},
      {1e-7f, "0.0000001"}, {1e20f, "100000000000000000000"}, {123456.79f, "123456.79"},
      {1.5e-45f, "0.000000000000000000000000000000000000000000001"},
      {3.4028235e38f, "340282350000000000000000000000000000000"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt::plain_f32(c.v), c.text) << c.v;
    // The buffer overload writes into a caller's array of kPlainF32Max chars; the smallest
    // subnormal and the largest float among the cases show that this size is enough.
    char buf[fmt::kPlainF32Max];
    EXPECT_EQ(std::string(buf, fmt::plain_f32(c.v, buf)), c.text);
  }
}

TEST(Format, FixedUsesTheExactStoredValue) {
  // 270.05f is stored slightly below 270.05, so one place gives 270.0, while 12.35f is stored
  // slightly above and gives 12.4.
  EXPECT_EQ(fmt::fixed(270.05f, 1), "270.0");
  EXPECT_EQ(fmt::fixed(100.123f, 2), "100.12");
  EXPECT_EQ(fmt::fixed(12.35f, 1), "12.4");
  EXPECT_EQ(fmt::fixed(std::nanf(""), 2), "NaN");
}

TEST(Format, QuotedEscapes) {
  EXPECT_EQ(fmt::quoted("roads"), "\"roads\"");
  EXPECT_EQ(fmt::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(fmt::quoted(std::string("t\tr\rn\n\0z", 8)), "\"t\\tr\\rn\\n\\0z\"");
  EXPECT_EQ(fmt::quoted("\x01"), "\"\\u{1}\"");
  EXPECT_EQ(fmt::quoted("caf\u00e9 \u00b0"), "\"caf\u00e9 \u00b0\"");
}

TEST(Format, QuotedEscapesEveryNonPrintableCodePoint) {
  // Separators other than the space, format and unassigned code points are
  // escaped; letters, marks and symbols of any plane are kept.
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"a b", "\"a b\""},
      {"\u00a0", "\"\\u{a0}\""},            // no-break space
      {"\u3000", "\"\\u{3000}\""},          // ideographic space
      {"\u2028", "\"\\u{2028}\""},          // line separator
      {"\u0600", "\"\\u{600}\""},           // Arabic number sign (format)
      {"\u0378", "\"\\u{378}\""},           // unassigned
      {"\U000e0001", "\"\\u{e0001}\""},     // language tag
      {"\ue000", "\"\\u{e000}\""},          // private use
      {"\x7f\u0085", "\"\\u{7f}\\u{85}\""},  // C0 and C1 controls
      {"e\u0301", "\"e\u0301\""},            // combining mark
      {"\u4e2d\U0001f600", "\"\u4e2d\U0001f600\""},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt::quoted(c.text), c.quoted) << c.text;
}

TEST(Format, TupleForm) {
  const float v[4] = {1.0f, 0.8f, 0.0f, 0.5f};
  EXPECT_EQ(fmt::tuple_f32(v, 4), "(1.0, 0.8, 0.0, 0.5)");
}
