// The verification report: merges over pre-seeded files, the status
// recomputation, the normalisation and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "gi_verification/meta.hpp"
#include "scratch_dir.hpp"

using namespace mervane;
using namespace mervane::p5;

namespace {

// Each test runs inside a fresh scratch working folder, so the report path, which is relative to
// it, starts out missing.
class P5Meta : public test::ScratchDirTest {
 protected:
  const std::string path = p5_meta_path();

  Json merge_empty() {
    // The editor changes nothing, so the written file shows only the merge's own filling,
    // normalising and status recomputation.
    auto r = update_p5_meta([](Json&) {});
    EXPECT_TRUE(r) << (r ? "" : r.error().chain());
    return Json::parse(read(path));
  }
  Json merge_seeded(const Json& seed) {
    // The seed is stored as the existing report, so the merge starts from it.
    write(path, seed.dump());
    return merge_empty();
  }
};

// An SSR section whose stored values pass every rule, thickness included.
Json passing_ssr() {
  Json bands = Json::array();
  // Nine bands falling by 0.01 from 0.5 to 0.42, strictly decreasing; the ssr and reference lists
  // are equal.
  for (int i = 0; i < 9; ++i) bands.push_back(0.5 - 0.01 * i);
  // These values pass every rule: 600 hits of 1000 rays, delta E 1.0, darkest miss 0.1, two
  // streaks, and an undershoot that rises from 0.1 to 0.2. The cases below break the rules one at
  // a time.
  return {{"num_rays", 1000},
          {"num_hits", 600},
          {"max_delta_e_miss", 1.0},
          {"min_rgb_miss", 0.1},
          {"edge_streaks", {{"num_streaks_gt1px", 2}}},
          {"stripe_analysis", {{"ssr", bands}, {"reference", bands}}},
          {"thickness_ablation", {{"undershoot_before", 0.1}, {"undershoot_after", 0.2}}}};
}

}  // namespace

TEST_F(P5Meta, AMissingFileGetsHashesTheCompletedDefaultSectionAndItsStatus) {
  ::testing::internal::CaptureStdout();
  Json root = merge_empty();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[P5] Wrote reports/p5/p5_meta.json\n");
  // Six digests of 64 characters each are added, even though the report did not exist.
  EXPECT_EQ(root["hashes"].size(), 6u);
  for (auto& [name, digest] : root["hashes"].items()) EXPECT_EQ(digest.get<std::string>().size(), 64u) << name;
  // The default section has num_rays 0, so the first rule fails, and the same status goes to
  // status, ssr_status and ssr.status.
  EXPECT_EQ(root["status"], "FAIL: trace_stats_unavailable");
  EXPECT_EQ(root["ssr_status"], root["status"]);
  EXPECT_EQ(root["ssr"]["status"], root["status"]);
  EXPECT_EQ(root["ssr"]["thickness_ablation"], Json::parse(R"({"undershoot_before": 0.0, "undershoot_after": 0.0})"));
  EXPECT_EQ(root["ssr"]["num_rays"], 0);
  EXPECT_FALSE(root["ssr"].contains("stripe_analysis"));
  // The text form: sorted keys, two-space indentation, no final newline.
  const std::string text = read(path);
  EXPECT_EQ(text, p5_meta_text(root));
  // With sorted keys, hashes comes first, and its first entry is the alphabetically first file
  // name.
  EXPECT_TRUE(text.starts_with("{\n  \"hashes\": {\n    \"filters/bilateral_separable.wgsl\": \""));
  EXPECT_EQ(text.back(), '}');
}

// Rules are checked in a fixed order. With 1 hit in 1000 rays and an infinite delta E, the
// hit-rate failure is reported, not trace_stats_invalid. 1e39 overflows single precision, so it
// reads as infinity.
TEST_F(P5Meta, StatusIsRecomputedFromTheStoredValuesForEveryRule) {
  struct Case {
    const char* patch;  // JSON merge patch applied to the passing section
    const char* status;
  } cases[] = {
      {"{}", "OK"},
      {R"({"num_rays": 0})", "FAIL: trace_stats_unavailable"},
      {R"({"num_rays": 1000.0})", "FAIL: trace_stats_unavailable"},  // a float is no count
      {R"({"num_rays": -3})", "FAIL: trace_stats_unavailable"},
      {R"({"num_rays": 4294968296})", "OK"},                        // low 32 bits: 1000
      {R"({"num_hits": 1, "max_delta_e_miss": 1e39})", "FAIL: hit_rate_below_min"},
      {R"({"max_delta_e_miss": 1e39})", "FAIL: trace_stats_invalid"},  // infinite in single precision
      {R"({"max_delta_e_miss": 2.0})", "OK"},
      {R"({"max_delta_e_miss": 2.01})", "FAIL: miss_delta_e_too_large"},
      {R"({"max_delta_e_miss": "high"})", "OK"},  // not a number: reads 0
      {R"({"min_rgb_miss": -1e39})", "FAIL: trace_stats_invalid"},
      {R"({"min_rgb_miss": 0.007843137718737125})", "OK"},  // 2/255 in single precision
      {R"({"min_rgb_miss": 0.0078})", "FAIL: miss_min_rgb_too_dark"},
      {R"({"edge_streaks": {"num_streaks_gt1px": 3}})", "FAIL: edge_streaks_exceed_tolerance"},
      {R"({"edge_streaks": 3})", "OK"},
      {R"({"stripe_analysis": null})", "FAIL: stripe_contrast_invalid"},
      {R"({"stripe_analysis": {"ssr": null}})", "FAIL: stripe_contrast_invalid"},
      {R"({"stripe_analysis": {"ssr": [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5]}})", "FAIL: stripe_contrast_invalid"},
      {R"({"stripe_analysis": {"ssr": [0.5, 0.5, 0.5, 0.5, 0, 0.5, 0.5, 0.5, 0.5]}})",
       "FAIL: stripe_contrast_invalid"},
      {R"({"stripe_analysis": {"reference": [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, null]}})", "OK"},
      {R"({"stripe_analysis": {"reference": [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, -1]}})",
       "FAIL: stripe_contrast_invalid"},
      {R"({"stripe_analysis": {"ssr": [0.3, 0.302, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3]}})",
       "FAIL: stripe_contrast_not_monotonic"},
      {R"({"stripe_analysis": {"ssr": [0.3, 0.3009, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3]}})", "OK"},
      {R"({"thickness_ablation": null})", "FAIL: thickness_ablation_not_improved"},  // removed, then zeros
      {R"({"thickness_ablation": {"undershoot_after": 0.1}})", "FAIL: thickness_ablation_not_improved"},
      {R"({"thickness_ablation": {"undershoot_before": null}})", "OK"},  // missing: reads 0
      {R"({"thickness_ablation": {"undershoot_after": "high"}})", "FAIL: thickness_ablation_not_improved"},
      {R"({"thickness_ablation": {"undershoot_before": -0.1, "undershoot_after": 0.2}})",
       "FAIL: thickness_ablation_not_improved"},
      {R"({"thickness_ablation": "done"})", "FAIL: thickness_ablation_not_improved"},
  };
  // Limits seen in the cases: delta E 2.0 passes and 2.01 fails; for the darkest miss, 2/255 as a
  // float passes and 0.0078 fails; two streaks pass and three fail; a rise of 0.0009 between bands
  // passes and 0.002 fails. Eight bands, a zero band or a negative reference band make the
  // contrast invalid, while a null reference band passes.
  for (const Case& c : cases) {
    Json ssr = passing_ssr();
    // merge_patch replaces arrays whole and deletes keys set to null, so the band cases swap in
    // full lists and the null cases test absent members.
    ssr.merge_patch(Json::parse(c.patch));
    Json root = merge_seeded({{"ssr", ssr}});
    EXPECT_EQ(root["status"], c.status) << c.patch;
    EXPECT_EQ(root["ssr_status"], c.status) << c.patch;
    EXPECT_EQ(root["ssr"]["status"], c.status) << c.patch;
  }
  // An "ssr" that is not an object is replaced by the default section.
  Json root = merge_seeded({{"ssr", 5}});
  EXPECT_EQ(root["status"], "FAIL: trace_stats_unavailable");
  EXPECT_EQ(root["ssr"]["status"], "FAIL: trace_stats_unavailable");
  // The default section carries stripe_contrast as an empty array.
  EXPECT_EQ(root["ssr"]["stripe_contrast"], Json::array());
}

TEST_F(P5Meta, OldTopLevelKeysMoveIntoTheSsrSectionAndOtherKeysStay) {
  const Json foreign = Json::parse(R"({"z": 1, "a": [1.5, 2, null, "x"], "m": {}})");
  // The seed mixes legacy top-level keys, a partial ssr object and a member the merge does not
  // know.
  Json root = merge_seeded({{"ssr_stripe_contrast", {0.5, 0.25}},
                            {"ssr_edge_streaks", {{"num_streaks_gt1px", 4}}},
                            {"ssr_status", "OLD"},
                            {"ssr", {{"num_hits", 7}, {"hit_rate", "kept"}}},
                            {"foreign", foreign}});
  EXPECT_FALSE(root.contains("ssr_stripe_contrast"));
  EXPECT_FALSE(root.contains("ssr_edge_streaks"));
  EXPECT_EQ(root["ssr"]["stripe_contrast"], Json::parse("[0.5, 0.25]"));
  EXPECT_EQ(root["ssr"]["edge_streaks"]["num_streaks_gt1px"], 4);
  EXPECT_EQ(root["ssr"]["num_hits"], 7);
  EXPECT_EQ(root["ssr"]["hit_rate"], "kept");  // present values of any type stay
  // Missing members are filled with defaults, such as avg_steps with 0.0, and num_rays defaults to
  // 0, hence the failing status.
  EXPECT_EQ(root["ssr"]["avg_steps"], 0.0);
  EXPECT_EQ(root["status"], "FAIL: trace_stats_unavailable");
  EXPECT_EQ(root["foreign"], foreign);
  // The text prints arrays one element per line, six spaces deep inside foreign, and keeps 2 an
  // integer and 1.5 a float.
  EXPECT_NE(read(path).find("\"a\": [\n      1.5,\n      2,\n      null,\n      \"x\"\n    ]"), std::string::npos);
}

TEST_F(P5Meta, CountsStayIntegersAndUnmeasurableValuesAreNull) {
  ASSERT_TRUE(write_p5_meta_ssgi_temporal(0.1f));
  std::string text = read(path);
  // accumulation_frames is written as the integer 16, not 16.0.
  EXPECT_NE(text.find("\"accumulation_frames\": 16,\n"), std::string::npos) << text;
  // 0.1f widened to double prints as 0.10000000149011612, so the float value is stored exactly
  // rather than as its short decimal.
  EXPECT_NE(text.find("\"ssim_frame8_9\": 0.10000000149011612"), std::string::npos) << text;
  // NaN and both infinities have no JSON form and are written as null.
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    ASSERT_TRUE(write_p5_meta_ssgi_temporal(bad));
    EXPECT_TRUE(Json::parse(read(path))["ssgi_temporal"]["ssim_frame8_9"].is_null());
  }
  P5SsgiMetrics m{.miss_ratio = 0.5f, .avg_steps = 2.0f, .accumulation_alpha = NAN, .trace_ms = 1.0f,
                  .shade_ms = 0.25f, .temporal_ms = 0.25f, .upsample_ms = 0.5f, .max_delta_e = 3.0f,
                  .red_pct = INFINITY, .green_pct = 0.0f};
  ASSERT_TRUE(write_p5_meta_ssgi(m));
  Json root = Json::parse(read(path));
  // total_ssgi_ms is the sum of the stage times: 1.0 + 0.25 + 0.25 + 0.5 = 2.0.
  EXPECT_EQ(root["ssgi"]["perf_ms"]["total_ssgi_ms"], 2.0);
  EXPECT_TRUE(root["ssgi"]["accumulation_alpha"].is_null());
  // red_pct lands in a separate ssgi_bounce section and is also null for infinity.
  EXPECT_TRUE(root["ssgi_bounce"]["red_pct"].is_null());
  EXPECT_EQ(root["ssgi_temporal"]["accumulation_frames"], 16);  // earlier sections survive
  text = read(path);
  EXPECT_NE(text.find("\"avg_steps\": 2.0,"), std::string::npos);
  // The find positions show that keys appear in alphabetical order in the text.
  EXPECT_LT(text.find("\"accumulation_alpha\""), text.find("\"avg_steps\": 2.0"));
  EXPECT_LT(text.find("\"max_delta_e\""), text.find("\"miss_ratio\""));
}

// A foreign member of ssgi_temporal is kept while the writer adds its own two members. A
// non-object ssgi_temporal such as 3 is left as is, and the write still succeeds.
TEST_F(P5Meta, TemporalWriterKeepsForeignMembersAndLeavesANonObjectAlone) {
  Json root = merge_seeded({{"ssgi_temporal", {{"note", "x"}}}});
  ASSERT_TRUE(write_p5_meta_ssgi_temporal(0.5f));
  root = Json::parse(read(path));
  EXPECT_EQ(root["ssgi_temporal"], Json::parse(R"({"note": "x", "ssim_frame8_9": 0.5, "accumulation_frames": 16})"));
  write(path, R"({"ssgi_temporal": 3})");
  ASSERT_TRUE(write_p5_meta_ssgi_temporal(0.5f));
  EXPECT_EQ(Json::parse(read(path))["ssgi_temporal"], 3);
}

TEST_F(P5Meta, AGlossyCaptureNeedsTheThicknessCaptureToPass) {
  Bands bands;
  for (size_t i = 0; i < 9; ++i) bands[i] = 0.5f - 0.01f * static_cast<float>(i);
  P5SsrSectionInputs in{.stats = SsrTraceStats{.num_rays = 1000, .num_hits = 600, .total_steps = 5000,
                                               .num_misses = 400, .miss_ibl_samples = 100, .trace_ms = 1.0f,
                                               .shade_ms = 0.5f, .fallback_ms = 0.25f},
                        .ssr_bands = bands,
                        .reference_bands = bands,
                        .ref_vs_ssr_mean_abs_diff = NAN,  // images of different sizes
                        .edge_streaks = 1,
                        .max_delta_e_miss = 1.0f,
                        .min_rgb_miss = 0.1f};
  auto [status, section] = build_p5_ssr_section(in);
  EXPECT_EQ(status, "OK");
  EXPECT_TRUE(section["ref_vs_ssr_mean_abs_diff"].is_null());
  // hit_rate is 600 / 1000 computed in single precision, so the stored double is 0.6f widened, not
  // 0.6.
  EXPECT_EQ(section["hit_rate"], static_cast<double>(0.6f));
  // total_ssr_ms sums trace, shade and fallback: 1.0 + 0.5 + 0.25 = 1.75.
  EXPECT_EQ(section["perf_ms"]["total_ssr_ms"], 1.75);
  EXPECT_EQ(section["stripe_analysis"]["monotonic_ssr"], true);
  // min_contrast_ref is the smallest reference band, bands[8] = 0.42 as a float. delta is 0
  // because both band sets are equal.
  EXPECT_EQ(section["stripe_analysis"]["min_contrast_ref"], static_cast<double>(bands[8]));
  EXPECT_EQ(section["stripe_analysis"]["delta"][3], 0.0);

  // Writing the section recomputes the file's status from stored values. Until
  // write_p5_meta_thickness stores 0.1 rising to 0.2, the thickness rule fails, so the section's
  // own OK does not carry over.
  ASSERT_TRUE(write_p5_meta_ssr(section));
  EXPECT_EQ(Json::parse(read(path))["status"], "FAIL: thickness_ablation_not_improved");
  ASSERT_TRUE(write_p5_meta_thickness(0.1f, 0.2f));
  EXPECT_EQ(Json::parse(read(path))["status"], "OK");
  // A later glossy capture replaces the section and with it the thickness result.
  ASSERT_TRUE(write_p5_meta_ssr(section));
  EXPECT_EQ(Json::parse(read(path))["status"], "FAIL: thickness_ablation_not_improved");

  // Without reference bands the section passes alone, the file does not.
  in.reference_bands.reset();
  auto [alone, no_ref] = build_p5_ssr_section(in);
  EXPECT_EQ(alone, "OK");
  EXPECT_EQ(no_ref["stripe_analysis"], Json::object());
  EXPECT_EQ(no_ref["stripe_contrast_reference"], Json::array());
  ASSERT_TRUE(write_p5_meta_ssr(no_ref));
  EXPECT_EQ(Json::parse(read(path))["status"], "FAIL: stripe_contrast_invalid");
}

// For each malformed file the writer fails before printing or writing, so the file keeps its
// bytes. An empty file, a missing brace, trailing content and 1e999 (beyond double range) are
// parse errors. An invalid UTF-8 byte fails at reading, with the path in the message.
TEST_F(P5Meta, AFileThatIsNotAJsonObjectIsRefusedAndLeftUntouched) {
  struct Case {
    std::string content;
    const char* error_starts;
  } cases[] = {
      {"[1, 2]", "p5_meta.json is not a JSON object"},
      {"", "p5_meta.json is not a JSON object: parse error"},
      {"{\"a\": 1", "p5_meta.json is not a JSON object: parse error"},
      {"{\"a\": 1} {}", "p5_meta.json is not a JSON object: parse error"},
      {"{\"a\": 1e999}", "p5_meta.json is not a JSON object: parse error"},
      {"\"text\"", "p5_meta.json is not a JSON object"},
      {"{\"a\": \"\xff\"}", "read reports/p5/p5_meta.json: "},
  };
  for (const Case& c : cases) {
    write(path, c.content);
    testing::internal::CaptureStdout();
    auto r = write_p5_meta_ssgi_temporal(0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(r) << c.content;
    EXPECT_TRUE(r.error().chain().starts_with(c.error_starts)) << r.error().chain();
    EXPECT_EQ(read(path), c.content);
  }
}

TEST_F(P5Meta, FolderAndFileFaultsNameThePath) {
  // A directory where the report should be.
  std::filesystem::create_directories(path);
  auto r = update_p5_meta([](Json&) {});
  ASSERT_FALSE(r);
  // message() is the outermost text only; the cause is kept separately, as messages() shows below.
  EXPECT_EQ(r.error().message(), "read reports/p5/p5_meta.json");
  std::filesystem::remove(path);

  // A folder nobody may create files in, even with every permission (the
  // process table): nothing to read, nowhere to write.
  std::filesystem::remove("reports/p5");
  std::filesystem::create_directory_symlink("/proc", "reports/p5");
  r = update_p5_meta([](Json&) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "create reports/p5/p5_meta.json");
  EXPECT_EQ(r.error().messages().size(), 2u);  // the system's text as the cause
  std::filesystem::remove("reports/p5");

  // A file where the folder should be.
  std::filesystem::remove_all("reports");
  write("reports", "x");
  r = update_p5_meta([](Json&) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(read("reports"), "x");
}
