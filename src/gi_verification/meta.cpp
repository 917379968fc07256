/*
 * Keeps one JSON report file under kP5ReportDir. Every writer hands update_p5_meta a step that
 * edits the loaded root. That function refreshes the shader hashes, runs the step, moves legacy
 * SSR keys into the ssr section and recomputes the SSR verdict. It then writes the whole file back
 * through AtomicFile. The verdict is stored in ssr.status, ssr_status and status. Floats are
 * written through meta_number, so non-finite values become null, and missing values read back as
 * zero.
 */
#include "gi_verification/meta.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "screen_space/ssao.hpp"
#include "util/atomic_file.hpp"
#include "util/input_file.hpp"
#include "util/json_write.hpp"
#include "util/sha256.hpp"

namespace mervane::p5 {
namespace {

// Widening to uint64_t stores counts as unsigned JSON numbers, which read_count checks first.
Json count(uint32_t v) { return Json(static_cast<uint64_t>(v)); }

Json zero_perf() {
  return {{"trace_ms", 0.0}, {"shade_ms", 0.0}, {"fallback_ms", 0.0}, {"total_ssr_ms", 0.0}};
}

Json zero_thickness() { return {{"undershoot_before", 0.0}, {"undershoot_after", 0.0}}; }

// Stored values as the status reads them.
uint32_t read_count(const Json* v) {
  // Missing, non-numeric and negative values all read as 0, so a partial report gives zero counts
  // rather than an error.
  if (!v) return 0;
  if (v->is_number_unsigned()) return static_cast<uint32_t>(v->get<uint64_t>());
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint32_t>(v->get<int64_t>());
  return 0;
}

float read_number(const Json* v) { return v && v->is_number() ? static_cast<float>(v->get<double>()) : 0.0f; }

std::optional<Bands> read_bands(const Json* v) {
  // Exactly nine numeric entries are required; any other shape reads as no bands at all.
  if (!v || !v->is_array() || v->size() != 9) return std::nullopt;
  Bands b{};
  for (size_t i = 0; i < 9; ++i) {
    if (!(*v)[i].is_number()) return std::nullopt;
    b[i] = static_cast<float>((*v)[i].get<double>());
  }
  return b;
}

Json band_list(const Bands& b) {
  Json a = Json::array();
  for (float v : b) a.push_back(meta_number(v));
  return a;
}

// The smallest band, NaN ignored; null when none is finite.
Json min_band(const Bands& b) {
  // When every band is NaN, m stays infinite, and meta_number writes that as null.
  float m = INFINITY;
  for (float v : b)
    if (!std::isnan(v)) m = std::min(m, v);
  return meta_number(m);
}

Json& ensure_object(Json& root, const char* key, Json init) {
  // An existing value is kept whatever its type, so callers must check is_object before writing
  // into it.
  if (!root.contains(key)) root[key] = std::move(init);
  return root[key];
}

// "read <path>" with the cause, the parsed object, or the refusal.
ChainResult<Json> read_report(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // A missing report is not an error, so the first update starts from an empty object; any other
    // stat failure stops the update.
    if (errno == ENOENT) return Json::object();
    return ErrorChain("read " + path, IoError::from_errno(errno).display());
  }
  auto text = read_text_file(path);
  if (!text) return ErrorChain("read " + path, text.error().display());
  auto doc = read_json(*text);
  if (!doc) return ErrorChain("p5_meta.json is not a JSON object", doc.error());
  // A parsed array or scalar is refused too, since every step indexes the root by key.
  if (!doc->is_object()) return ErrorChain("p5_meta.json is not a JSON object");
  return std::move(doc).value();
}

}  // namespace

std::string p5_meta_path() { return std::string(kP5ReportDir) + "/" + std::string(kP5MetaName); }

// JSON has no NaN or infinity, so such values are written as null.
Json meta_number(float v) { return std::isfinite(v) ? Json(static_cast<double>(v)) : Json(nullptr); }

std::string p5_meta_text(const Json& root) { return json_pretty_text(root, 2); }

ChainResult<void> update_p5_meta(const std::function<void(Json&)>& step) {
  std::error_code ec;
  std::filesystem::create_directories(std::string(kP5ReportDir), ec);
  if (ec) return ErrorChain("create directory " + std::string(kP5ReportDir), ec.message());
  const std::string path = p5_meta_path();
  auto loaded = read_report(path);
  if (!loaded) return std::move(loaded).error();
  Json root = std::move(loaded).value();

  // Hashes are set before the step, and the verdict is worked out after normalisation, so the
  // status reads a section with defaults and legacy keys already in place. All three status copies
  // are then overwritten, whatever the step or the stored file held.
  hash_p5_shader_sources(root);
  step(root);
  normalize_p5_ssr_meta(root);
  const std::string status = update_p5_ssr_status(root);
  if (root["ssr"].is_object()) root["ssr"]["status"] = status;
  root["ssr_status"] = status;
  root["status"] = status;

  if (auto written = write_p5_meta_file(root); !written) return written;
  std::printf("[P5] Wrote %s\n", path.c_str());
  std::fflush(stdout);
  return {};
}

ChainResult<void> write_p5_meta_file(const Json& root) {
  std::error_code ec;
  std::filesystem::create_directories(std::string(kP5ReportDir), ec);
  // Directory creation is repeated so that this function also works when called on its own.
  if (ec) return ErrorChain("create directory " + std::string(kP5ReportDir), ec.message());
  const std::string path = p5_meta_path();
  auto file = AtomicFile::create(path);
  if (!file) return ErrorChain("create " + path, file.error().display());
  const std::string text = p5_meta_text(root);
  if (std::fwrite(text.data(), 1, text.size(), file->stream()) != text.size())
    return ErrorChain("write " + path, IoError::from_errno(errno).display());
  if (auto done = file->commit(); !done) return ErrorChain("write " + path, done.error().display());
  return {};
}

void hash_p5_shader_sources(Json& root) {
  // The texts the ambient-occlusion renderer compiles, by their report names.
  const screen_space::SsaoShaderTexts t = screen_space::ssao_shader_texts();
  const std::pair<const char*, std::string_view> sources[] = {
      {"ssao/common.wgsl", t.chunk},
      {"ssao/ssao.wgsl", t.ssao_entry},
      {"ssao/gtao.wgsl", t.gtao_entry},
      {"ssao/composite.wgsl", t.composite},
      {"filters/bilateral_separable.wgsl", t.filter},
      {"temporal/resolve_ao.wgsl", t.temporal},
  };
  Json hashes = Json::object();
  // The hashes object is rebuilt on each update, so entries for sources no longer listed do not
  // linger.
  for (const auto& [name, text] : sources) hashes[name] = sha256_hex({text_bytes(text)});
  root["hashes"] = std::move(hashes);
}

Json default_p5_ssr_section() {
  return {{"num_rays", count(0)},
          {"num_hits", count(0)},
          {"total_steps", count(0)},
          {"num_misses", count(0)},
          {"miss_ibl_samples", count(0)},
          {"hit_rate", 0.0},
          {"avg_steps", 0.0},
          {"miss_ibl_ratio", 0.0},
          {"perf_ms", zero_perf()},
          {"max_delta_e_miss", 0.0},
          {"min_rgb_miss", 0.0},
          {"stripe_contrast", Json::array()},
          {"stripe_contrast_reference", Json::array()},
          {"ref_vs_ssr_mean_abs_diff", 0.0},
          {"edge_streaks", {{"num_streaks_gt1px", count(0)}}},
          {"status", "UNINITIALIZED"}};
}

void normalize_p5_ssr_meta(Json& root) {
  if (!root.contains("ssr")) root["ssr"] = default_p5_ssr_section();
  auto take = [&](const char* key) -> std::optional<Json> {
    auto it = root.find(key);
    if (it == root.end()) return std::nullopt;
    Json v = std::move(*it);
    root.erase(it);
    return v;
  };
  // These legacy top-level keys are removed and moved into ssr, where they overwrite existing
  // values; ssr_status is only copied, since it stays at the top level.
  std::optional<Json> stripe = take("ssr_stripe_contrast");
  std::optional<Json> streaks = take("ssr_edge_streaks");
  std::optional<Json> status;
  if (const Json* s = json_member(root, "ssr_status")) status = *s;
  if (!root["ssr"].is_object()) root["ssr"] = default_p5_ssr_section();

  Json& ssr = root["ssr"];
  auto add = [&](const char* key, Json v) {
    // add fills only missing keys, so stored values survive; thickness_ablation, absent from
    // default_p5_ssr_section, is added here as zeros.
    if (!ssr.contains(key)) ssr[key] = std::move(v);
  };
  add("hit_rate", 0.0);
  add("avg_steps", 0.0);
  add("miss_ibl_ratio", 0.0);
  add("perf_ms", zero_perf());
  add("max_delta_e_miss", 0.0);
  add("min_rgb_miss", 0.0);
  add("thickness_ablation", zero_thickness());
  if (stripe) ssr["stripe_contrast"] = std::move(*stripe);
  else add("stripe_contrast", Json::array());
  if (streaks) ssr["edge_streaks"] = std::move(*streaks);
  else add("edge_streaks", {{"num_streaks_gt1px", count(0)}});
  if (status) ssr["status"] = *status;
  else add("status", "UNINITIALIZED");
  if (!root.contains("ssr_status")) root["ssr_status"] = "SSR_UNINITIALIZED";
}

std::string update_p5_ssr_status(const Json& root) {
  const Json* ssr = json_member(root, "ssr");
  if (!ssr || !ssr->is_object()) return "FAIL: trace_stats_unavailable";
  SsrTraceStats stats;
  stats.num_rays = read_count(json_member(*ssr, "num_rays"));
  stats.num_hits = read_count(json_member(*ssr, "num_hits"));
  stats.total_steps = read_count(json_member(*ssr, "total_steps"));
  stats.num_misses = read_count(json_member(*ssr, "num_misses"));
  stats.miss_ibl_samples = read_count(json_member(*ssr, "miss_ibl_samples"));
  std::optional<Bands> ssr_bands, reference;
  // Bands come only from stripe_analysis, which build_p5_ssr_section fills only when both band
  // sets exist.
  if (const Json* analysis = json_member(*ssr, "stripe_analysis")) {
    ssr_bands = read_bands(json_member(*analysis, "ssr"));
    reference = read_bands(json_member(*analysis, "reference"));
  }
  uint32_t streaks = 0;
  if (const Json* e = json_member(*ssr, "edge_streaks")) streaks = read_count(json_member(*e, "num_streaks_gt1px"));
  const std::string verdict =
      ssr_acceptance_status(stats, ssr_bands, reference, read_number(json_member(*ssr, "max_delta_e_miss")),
                            read_number(json_member(*ssr, "min_rgb_miss")), streaks);
  if (verdict != "OK") return verdict;

  const Json* thickness = json_member(*ssr, "thickness_ablation");
  if (!thickness || !thickness->is_object()) return "FAIL: thickness_ablation_not_improved";
  const float before = read_number(json_member(*thickness, "undershoot_before"));
  const float after = read_number(json_member(*thickness, "undershoot_after"));
  // This passes only when after exceeds before and neither is negative: before 0.1 and after 0.3
  // give OK, while the zeros filled in by normalisation fail.
  return after > before && before >= 0.0f && after >= 0.0f ? "OK" : "FAIL: thickness_ablation_not_improved";
}

std::pair<std::string, Json> build_p5_ssr_section(const P5SsrSectionInputs& in) {
  // Absent stats count as zero for the rates, but the acceptance check below still receives the
  // empty optional.
  const SsrTraceStats s = in.stats.value_or(SsrTraceStats{});
  const float rays = static_cast<float>(s.num_rays);
  // Each rate is zero when its denominator is zero; e.g. 200 rays, 150 hits and 3000 steps give
  // hit_rate 0.75 and avg_steps 15, and 50 misses with 40 IBL samples give 0.8.
  const float hit_rate = s.num_rays ? static_cast<float>(s.num_hits) / rays : 0.0f;
  const float avg_steps = s.num_rays ? static_cast<float>(s.total_steps) / rays : 0.0f;
  const float miss_ibl_ratio =
      s.num_misses ? static_cast<float>(s.miss_ibl_samples) / static_cast<float>(s.num_misses) : 0.0f;
  std::string status = ssr_acceptance_status(in.stats, in.ssr_bands, in.reference_bands, in.max_delta_e_miss,
                                             in.min_rgb_miss, in.edge_streaks);

  Json analysis = Json::object();
  if (in.ssr_bands && in.reference_bands) {
    const Bands& ref = *in.reference_bands;
    const Bands& ssr = *in.ssr_bands;
    Bands delta{};
    // A signed difference per band, SSR minus reference.
    for (size_t i = 0; i < 9; ++i) delta[i] = ssr[i] - ref[i];
    analysis = {{"reference", band_list(ref)},
                {"ssr", band_list(ssr)},
                {"delta", band_list(delta)},
                {"monotonic_ref", is_non_increasing_within(ref)},
                {"monotonic_ssr", is_non_increasing_within(ssr)},
                {"min_contrast_ref", min_band(ref)},
                {"min_contrast_ssr", min_band(ssr)}};
  }
  Json section = {
      {"num_rays", count(s.num_rays)},
      {"num_hits", count(s.num_hits)},
      {"total_steps", count(s.total_steps)},
      {"num_misses", count(s.num_misses)},
      {"miss_ibl_samples", count(s.miss_ibl_samples)},
      {"hit_rate", meta_number(hit_rate)},
      {"avg_steps", meta_number(avg_steps)},
      {"miss_ibl_ratio", meta_number(miss_ibl_ratio)},
      {"perf_ms",
       {{"trace_ms", meta_number(s.trace_ms)},
        {"shade_ms", meta_number(s.shade_ms)},
        {"fallback_ms", meta_number(s.fallback_ms)},
        {"total_ssr_ms", meta_number(s.trace_ms + s.shade_ms + s.fallback_ms)}}},
      {"max_delta_e_miss", meta_number(in.max_delta_e_miss)},
      {"min_rgb_miss", meta_number(in.min_rgb_miss)},
      {"stripe_analysis", std::move(analysis)},
      {"stripe_contrast", in.ssr_bands ? band_list(*in.ssr_bands) : Json::array()},
      {"stripe_contrast_reference", in.reference_bands ? band_list(*in.reference_bands) : Json::array()},
      {"edge_streaks", {{"num_streaks_gt1px", count(in.edge_streaks)}}},
      {"ref_vs_ssr_mean_abs_diff", meta_number(in.ref_vs_ssr_mean_abs_diff)},
      {"status", status}};
  return {std::move(status), std::move(section)};
}

ChainResult<void> write_p5_meta_ssr(const Json& section) {
  // Replacing the whole section drops any stored thickness_ablation, which normalisation restores
  // as zeros, so the thickness check fails until write_p5_meta_thickness runs after this.
  return update_p5_meta([&](Json& root) { root["ssr"] = section; });
}

ChainResult<void> write_p5_meta_thickness(float before, float after) {
  return update_p5_meta([&](Json& root) {
    Json& ssr = ensure_object(root, "ssr", Json::object());
    // A stored ssr that is not an object is left alone here, and normalisation then replaces it
    // with the default section, so these values are not recorded on that update.
    if (!ssr.is_object()) return;
    Json& t = ensure_object(ssr, "thickness_ablation", zero_thickness());
    if (!t.is_object()) return;
    t["undershoot_before"] = meta_number(before);
    t["undershoot_after"] = meta_number(after);
  });
}

ChainResult<void> write_p5_meta_ssgi(const P5SsgiMetrics& m) {
  return update_p5_meta([&](Json& root) {
    // The ssgi and ssgi_bounce objects are replaced whole; total_ssgi_ms is the sum of the four
    // phase timings.
    root["ssgi"] = {{"miss_ratio", meta_number(m.miss_ratio)},
                    {"avg_steps", meta_number(m.avg_steps)},
                    {"accumulation_alpha", meta_number(m.accumulation_alpha)},
                    {"perf_ms",
                     {{"trace_ms", meta_number(m.trace_ms)},
                      {"shade_ms", meta_number(m.shade_ms)},
                      {"temporal_ms", meta_number(m.temporal_ms)},
                      {"upsample_ms", meta_number(m.upsample_ms)},
                      {"total_ssgi_ms", meta_number(m.trace_ms + m.shade_ms + m.temporal_ms + m.upsample_ms)}}},
                    {"max_delta_e", meta_number(m.max_delta_e)}};
    root["ssgi_bounce"] = {{"red_pct", meta_number(m.red_pct)}, {"green_pct", meta_number(m.green_pct)}};
  });
}

ChainResult<void> write_p5_meta_ssgi_temporal(float ssim) {
  return update_p5_meta([&](Json& root) {
    Json& t = ensure_object(root, "ssgi_temporal", Json::object());
    if (!t.is_object()) return;
    t["ssim_frame8_9"] = meta_number(ssim);
    // The frame count is fixed at 16, not taken from the caller.
    t["accumulation_frames"] = count(16);
  });
}

}  // namespace mervane::p5
