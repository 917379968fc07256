// Bounded mutation of the two outside files the harness reads, the scene
// preset and the report: cut, bit-flipped, spliced and re-numbered copies of
// valid files end in the reader's fallback or refusal or in a result, never in
// a crash. A refused report is left as it was.
#include <gtest/gtest.h>

#include <random>

#include "gi_verification/meta.hpp"
#include "gi_verification/ssr_preset.hpp"
#include "scratch_dir.hpp"

using namespace mervane;
using namespace mervane::p5;

namespace {

// mutate inserts these tokens: JSON punctuation, integers outside u32 (-1, 4294967296), numbers
// too large for f32 (1e39) or double (1e999), a lone 0xFF byte, an escaped NUL, a duplicate
// "floor" key and deep nesting.
const char* const kTokens[] = {"[", "]", "{", "}", ",", ":", "\"", "null", "true", "-1", "0", "4294967296",
                               "1e999", "1e39", "2.5", "\xff", "\\u0000", "\"floor\": {}", "[[[["};

// One of four edits is chosen uniformly: truncate, flip 1 to 7 random bits, erase 1 to 15
// characters at a position, or insert a token.
std::string mutate(const std::string& text, std::mt19937& rng) {
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::string s = text;
  switch (pick(4)) {
    // The bound s.size() + 1 lets a truncation keep the whole text.
    case 0: s.resize(pick(s.size() + 1)); break;
    case 1:
      for (size_t k = 1 + pick(7); k > 0; --k) s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
      break;
    case 2: {
      const size_t at = pick(s.size());
      s.erase(at, 1 + pick(15));
      break;
    }
    default: s.insert(pick(s.size() + 1), kTokens[pick(std::size(kTokens))]); break;
  }
  return s;
}

// The "comment" key holds nested data that no preset field reads. Mutations can turn it into
// malformed or duplicate structure.
const std::string kPreset = R"({
  "render": {"width": 320, "height": 240},
  "light_intensity": 2, "light_dir": [0.1, 0.9, 0.2],
  "stripe": {"center_y": 0.6, "half_thickness": 0.03, "inner_color": [1, 1, 1], "outer_color": [1, 0.5, 0],
             "glow_strength": 1},
  "floor": {"start_y": 0.6, "color_top": [0.1, 0.1, 0.1], "color_bottom": [0, 0, 0], "reflection_strength": 0.5,
            "reflection_power": 2},
  "spheres": [{"offset_x": 0.2, "center_y": 0.6, "radius": 0.1, "roughness": 0.3}],
  "stripe_count": 12, "comment": ["kept", {"out": null}]
})";

class P5Mutation : public test::ScratchDirTest {};

}  // namespace

TEST_F(P5Mutation, MutatedPresetsParseOrFallBack) {
  // A fixed seed makes the 4000 mutants the same on every run, so a failure can be reproduced.
  std::mt19937 rng(11);
  ASSERT_TRUE(parse_ssr_scene_preset(kPreset));
  int parsed = 0;
  // Every mutant either parses with stripe_count inside 1..256 or yields a non-empty reason.
  for (int i = 0; i < 4000; ++i) {
    auto r = parse_ssr_scene_preset(mutate(kPreset, rng));
    if (r) {
      ++parsed;
      EXPECT_GE(r->stripe_count, 1u);
      EXPECT_LE(r->stripe_count, 256u);
    } else {
      EXPECT_FALSE(r.error().empty());
    }
  }
  // At least one mutant must still parse, so the accepting path is exercised too.
  EXPECT_GT(parsed, 0);
}

TEST_F(P5Mutation, MutatedReportsMergeOrStayUntouched) {
  // These two writes produce a valid report with two sections, which serves as the seed text for
  // mutation.
  ASSERT_TRUE(write_p5_meta_ssgi_temporal(0.5f));
  ASSERT_TRUE(write_p5_meta_thickness(0.1f, 0.2f));
  const std::string valid = read(p5_meta_path());
  std::mt19937 rng(12);
  // Standard output is captured and thrown away for the whole loop.
  testing::internal::CaptureStdout();
  for (int i = 0; i < 300; ++i) {
    const std::string text = mutate(valid, rng);
    write(p5_meta_path(), text);
    // The updater changes nothing. On success the file must hold a JSON object; on refusal the
    // mutated bytes must be left exactly as written.
    auto r = update_p5_meta([](Json&) {});
    const std::string after = read(p5_meta_path());
    if (r) EXPECT_TRUE(Json::parse(after).is_object());
    else EXPECT_EQ(after, text);
  }
  testing::internal::GetCapturedStdout();
}
