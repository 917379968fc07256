#pragma once
// The GI stack's report sections: "gi_composition" (toggles, weights, stage
// and GPU times, the per-pass budgets) with the top-level "p56_status", and
// "gi_verification" (energy and component isolation of the four states:
// baseline, AO, AO + SSGI, all three).
//
// Without timestamp queries the budgets still list the CPU fallbacks, but
// "p56_status" is "UNMEASURED": CPU recording times say nothing of GPU time.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "gi_verification/metrics.hpp"
#include "util/error_chain.hpp"
#include "util/json_read.hpp"

namespace mervane::viewer {

struct Viewer;

struct GiStackValues {
  bool ao_enable = false, ssgi_enable = false, ssr_enable = false;  // ssr: also the viewer's switch
  std::array<float, 3> weights{1.0f, 1.0f, 1.0f};                   // ao, ssgi, ssr
  float ao_ms = 0.0f, ssgi_ms = 0.0f, ssr_ms = 0.0f;                // stage-time sums
  float ao_blur_ms = 0.0f, ao_temporal_ms = 0.0f;
  float composite_ms = 0.0f, hzb_ms = 0.0f;                         // CPU recording times
  std::array<float, 5> gpu_ms{};                                    // hzb, ssao, ssgi, ssr, composite
  bool timing_supported = false;  // timestamp or statistics queries
  bool timestamps = false;        // timestamp queries: the budgets hold GPU times
};

// The values of the viewer's last GI run.
GiStackValues collect_gi_stack_values(const Viewer& viewer);

// ("gi_composition" section, "p56_status").
std::pair<Json, std::string> build_gi_composition_section(const GiStackValues& values);

// Merges both into the report. "GI manager not available" without a manager.
ChainResult<void> write_gi_stack_report(Viewer& viewer);

// Linear RGB images of one isolation run, each of at least `pixels` texels.
// Every state's output is split into a diffuse and a specular part by the
// same split as the baseline's.
struct GiIsolationImages {
  std::span<const p5::Rgb> baseline, diffuse, spec;  // baseline output and its split
  std::span<const p5::Rgb> ao_diffuse, ao_spec;      // AO state
  std::span<const p5::Rgb> gi_diffuse, gi_spec;      // AO and SSGI state
  std::span<const p5::Rgb> full, full_diffuse, full_spec;  // all three
  uint64_t pixels = 0;
};

// The "gi_verification" section.
Json measure_gi_component_isolation(const GiIsolationImages& images);

// Renders the four states again, reads and splits their outputs, restores
// the effects, weights and SSR switch (on every path) and merges the
// section into the report.
ChainResult<void> capture_gi_component_isolation(Viewer& viewer);

}  // namespace mervane::viewer
