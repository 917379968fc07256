/*
 * Tests for the JSON reading helpers. read_json returns a document or an error text that names the
 * line and column, and nesting is capped at kMaxJsonDepth. json_number_text gives back a number's
 * original spelling. read_json_located also records where each value sits and refuses a name
 * repeated within one object. lower_for_ascii_lookup lowers text for comparison with ASCII words.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/json_read.hpp"
#include "util/utf8.hpp"

using namespace mervane;

TEST(JsonRead, NestingIsLimitedTo512Levels) {
  // Builds depth levels of nested empty arrays; for example, at(2) is "[[]]".
  auto at = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(read_json(at(kMaxJsonDepth)));
  // One level past kMaxJsonDepth fails, and the message states the limit as 512.
  auto deep = read_json(at(kMaxJsonDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "nesting too deep: more than 512 levels of arrays and objects");
  // Depth counts closed containers back down: many siblings at depth 2 are fine.
  std::string wide = "[";
  // There are two thousand siblings, each a one-element array holding an empty object. Depth falls
  // back as each one closes, so it never exceeds three.
  for (int i = 0; i < 2000; ++i) wide += i ? ",[{}]" : "[{}]";
  EXPECT_TRUE(read_json(wide + "]"));
}

TEST(JsonRead, FaultsNameLineAndColumnWithoutTheLibraryTag) {
  struct Case {
    const char* text;
    const char* starts;
  } cases[] = {
      {"", "parse error at line 1, column 1:"},
      {"{}\n x", "parse error at line 2, column 2:"},
      {"\"\xff\"", "parse error at line 1, column 2:"},
      // A number overflow, whose library text carries no place.
      {"[1,\n -1e999]", "parse error at line 2, column 7: number overflow parsing '-1e999'"},
  };
  // Only the start of each message is compared, because the text after the place depends on the
  // fault.
  for (const Case& c : cases) {
    auto r = read_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().starts_with(c.starts)) << r.error();
  }
}

TEST(JsonRead, NumberKindsAndTextsStayApart) {
  // The last number is one past the largest unsigned 64-bit value, so it is read as a float, while
  // the value just below it stays an exact unsigned integer.
  auto doc = read_json(R"([12, 12.0, -3, 0.1, 18446744073709551615, 18446744073709551616])");
  ASSERT_TRUE(doc);
  const Json& a = *doc;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_TRUE(a[2].is_number_integer() && !a[2].is_number_unsigned());
  EXPECT_TRUE(a[5].is_number_float());
  // Each number keeps its written text, so 12 and 12.0 stay distinct although they are equal
  // numbers.
  const char* texts[] = {"12", "12.0", "-3", "0.1", "18446744073709551615"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(json_number_text(a[i]), texts[i]);
}

// Lowering follows full Unicode case mapping, so a character whose lower form is an ASCII letter
// matches the ASCII word.
TEST(LowerForAsciiLookup, MatchesFullLowerCasingAgainstAsciiWords) {
  EXPECT_EQ(text::lower_for_ascii_lookup("SKILLION"), "skillion");
  EXPECT_EQ(text::lower_for_ascii_lookup("S\xE2\x84\xAAILLION"), "skillion");  // Kelvin sign
  EXPECT_EQ(text::lower_for_ascii_lookup("\xC4\xB0N"), "\xC4\xB0n");  // stays non-ASCII, as its lower form is
}

TEST(JsonReadLocated, RepeatedNamesAreRefusedPerObject) {
  LocatedJson doc;
  // Equal names in different objects, including an object nested inside another, are accepted.
  // Only a repeat inside one object fails, and the error gives the repeat's place.
  EXPECT_TRUE(read_json_located(R"([{"a": 1}, {"a": 2}, {"b": {"a": 3}, "a": 4}])", doc));
  auto r = read_json_located("{\"x\": {\"b\": 1,\n \"b\": 2}}", doc);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "duplicate field `b` at line 2, column 4");
  // Content after a complete document is a parse error.
  r = read_json_located("{\"x\": 1} 2", doc);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("parse error at line 1")) << r.error();
}

TEST(JsonReadLocated, EveryValueKeepsItsPlaceWhileArraysGrow) {
  // One element per line, nested containers among them: places survive the
  // element vectors' reallocations.
  std::string text = "[\n";
  // Every third element, starting with the first, is the number 7; the others are objects holding
  // an array. Each element sits on its own line.
  for (int i = 0; i < 200; ++i) text += (i ? ",\n" : "") + std::string(i % 3 ? "{\"k\": [true]}" : "7");
  text += "\n]";
  LocatedJson doc;
  ASSERT_TRUE(read_json_located(text, doc));
  const Json& root = doc.root();
  EXPECT_EQ(doc.place(root), "line 1, column 1");
  EXPECT_EQ(doc.place(root[0]), "line 2, column 2");           // "7" read with one character of look-ahead
  // Columns count the characters consumed on the line when a value is recognised. The object's
  // opening brace is the first character, and the true inside it ends at the eleventh.
  EXPECT_EQ(doc.place(root[199]), "line 201, column 1");       // after "{"
  EXPECT_EQ(doc.place(root[199]["k"]), "line 201, column 7");  // after "["
  EXPECT_EQ(doc.place(root[199]["k"][0]), "line 201, column 11");
}
