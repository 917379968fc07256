#pragma once
// The verification report reports/p5/p5_meta.json: one JSON object that the
// captures merge their sections into. Every merge reads the file, applies
// its step, refreshes the shader hashes, normalises the SSR section,
// recomputes the acceptance status and writes the object back atomically:
// sorted keys, two-space indentation, no final newline; a measured value
// that is NaN or infinite is written null, counts stay integers.
//
//   auto r = write_p5_meta_ssgi_temporal(ssim);          // or update_p5_meta(step)
//   if (!r) log_error("[P5] ", r.error().chain());       // "create reports/p5/p5_meta.json: ..."
//
// An existing file that does not parse or is not an object is never
// replaced: the merge fails with "p5_meta.json is not a JSON object".
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gi_verification/ssr_analysis.hpp"
#include "util/error_chain.hpp"
#include "util/json_read.hpp"

namespace mervane::p5 {

inline constexpr std::string_view kP5ReportDir = "reports/p5";
inline constexpr std::string_view kP5MetaName = "p5_meta.json";

// The report's path, relative to the working directory.
std::string p5_meta_path();

// A measured single-precision value: the number widened to double, or null
// when it is not finite.
Json meta_number(float v);

// The object in the report's text form.
std::string p5_meta_text(const Json& root);

// Reads, applies `step`, completes and writes the report; prints
// "[P5] Wrote <path>" on standard output.
ChainResult<void> update_p5_meta(const std::function<void(Json&)>& step);

// Writes `root` as the whole report, replacing any earlier one, atomically;
// prints nothing.
ChainResult<void> write_p5_meta_file(const Json& root);

struct P5SsrSectionInputs {
  std::optional<SsrTraceStats> stats;
  std::optional<Bands> ssr_bands;
  std::optional<Bands> reference_bands;
  float ref_vs_ssr_mean_abs_diff = 0.0f;
  uint32_t edge_streaks = 0;
  float max_delta_e_miss = 0.0f;
  float min_rgb_miss = 0.0f;
};

struct P5SsgiMetrics {
  float miss_ratio = 0.0f;
  float avg_steps = 0.0f;
  float accumulation_alpha = 0.0f;
  float trace_ms = 0.0f;
  float shade_ms = 0.0f;
  float temporal_ms = 0.0f;
  float upsample_ms = 0.0f;
  float max_delta_e = 0.0f;
  float red_pct = 0.0f;
  float green_pct = 0.0f;
};

// "hashes": SHA-256 of the six compiled-in WGSL texts of the ambient occlusion.
void hash_p5_shader_sources(Json& root);

Json default_p5_ssr_section();

// Completes the SSR section in place and moves the old top-level
// "ssr_stripe_contrast" and "ssr_edge_streaks" into it.
void normalize_p5_ssr_meta(Json& root);

// The acceptance status from the stored values, with the thickness check.
std::string update_p5_ssr_status(const Json& root);

// (status, section) of one glossy capture.
std::pair<std::string, Json> build_p5_ssr_section(const P5SsrSectionInputs& in);

ChainResult<void> write_p5_meta_ssr(const Json& section);
ChainResult<void> write_p5_meta_thickness(float before, float after);
ChainResult<void> write_p5_meta_ssgi(const P5SsgiMetrics& m);
ChainResult<void> write_p5_meta_ssgi_temporal(float ssim);

}  // namespace mervane::p5
