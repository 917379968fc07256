/*
 * Executes the viewer's GI commands: on/off toggles for SSAO, SSGI and SSR, their tuning values,
 * the composite weights and the seed, plus queries that print "keyword = value" lines.
 * execute_gi_cmd visits the command with a GiExecutor. Its overloads return true for the
 * alternatives they handle, and its catch-all template returns false, so the dispatcher moves on
 * to the next executor. Setters reach the screen-space effects manager through with_manager, which
 * skips the call when there is no manager but still reports the command handled. Some values are
 * also kept on the Viewer, so queries and later steps can read them without a manager.
 */
#include "viewer/executors/gi_cmd.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "util/format.hpp"
#include "viewer/executors/clamps.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/effects.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {
namespace {

using screen_space::ScreenSpaceEffect;
using screen_space::ScreenSpaceEffectsManager;

const char* on_off(bool b) { return b ? "on" : "off"; }
// Queries print six decimals; the SSR change messages print three.
std::string six(float v) { return fmt::fixed(v, 6); }
std::string three(float v) { return fmt::fixed(v, 3); }

// Prints "<keyword> = <value>"; true, as every query is handled.
bool answer(const char* keyword, const std::string& value) {
  print_line(stdout, std::string(keyword) + " = " + value);
  return true;
}

// Any value not matched above, Ssr included, falls through to SSR; effect_label uses the same
// fall-through, so the label and the code always agree.
ScreenSpaceEffect effect_code(Effect e) {
  switch (e) {
    case Effect::Ssao: return ScreenSpaceEffect::SSAO;
    case Effect::Ssgi: return ScreenSpaceEffect::SSGI;
    case Effect::Ssr: break;
  }
  return ScreenSpaceEffect::SSR;
}

const char* effect_label(Effect e) {
  switch (e) {
    case Effect::Ssao: return "SSAO";
    case Effect::Ssgi: return "SSGI";
    case Effect::Ssr: break;
  }
  return "SSR";
}

// Membership in the manager's enabled list; GiStatus reports on/off from this, not from whether a
// renderer exists.
bool listed(const ScreenSpaceEffectsManager& m, ScreenSpaceEffect e) {
  return std::find(m.enabled.begin(), m.enabled.end(), e) != m.enabled.end();
}

// The AO settings the queries report: the renderer's, or the renderer's
// defaults while it does not exist.
const screen_space::SsaoSettings& ao_settings(const ScreenSpaceEffectsManager& m) {
  // One default-constructed instance is shared by every call, so the returned reference stays
  // valid after the function returns.
  static const screen_space::SsaoSettings defaults{};
  return m.ssao ? m.ssao->settings : defaults;
}

// Printed by the AO queries and by GiStatus when the viewer has no effects manager.
constexpr const char* kNoManager = "<unavailable: GI manager not initialized>";

// A visitor that holds the viewer by reference and lives for a single std::visit call.
struct GiExecutor {
  Viewer& v;

  // Null while v.effects is empty; every setter and query checks this first.
  ScreenSpaceEffectsManager* manager() { return v.effects ? &*v.effects : nullptr; }
  WGPUQueue queue() { return v.queue.get(); }

  // Runs `set(manager, queue)` when the manager exists.
  template <typename F>
  bool with_manager(F&& set) {
    // Returns true even without a manager, so the command counts as handled and no later executor
    // sees it; the change is then lost unless the overload also stored it on the viewer.
    if (ScreenSpaceEffectsManager* m = manager()) set(*m, queue());
    return true;
  }

  // Hands `value` to a (manager, queue, value) setter when the manager exists.
  template <auto Setter, typename T>
  bool forward(T value) {
    // Setter is a non-type template parameter called as (manager, queue, value); the lambda
    // captures value by reference and runs before forward returns.
    return with_manager([&](ScreenSpaceEffectsManager& m, WGPUQueue q) { Setter(m, q, value); });
  }

  // An AO query: `value(settings, manager)`, or the unavailable answer.
  template <typename F>
  bool ao_query(const char* keyword, F&& value) {
    // ao_settings yields the renderer's settings or the defaults, so an AO query prints numbers
    // even when no SSAO renderer exists; only a missing manager gives kNoManager.
    if (ScreenSpaceEffectsManager* m = manager()) answer(keyword, value(ao_settings(*m), *m));
    else answer(keyword, kNoManager);
    return true;
  }

  // An SSGI query: `value(renderer)`, or one of the unavailable answers.
  template <typename F>
  bool ssgi_query(const char* keyword, F&& value) {
    ScreenSpaceEffectsManager* m = manager();
    // There are two fallbacks: kNoManager when there is no manager, and a plain "<unavailable>"
    // when the manager exists but has no SSGI renderer.
    if (!m) answer(keyword, kNoManager);
    else if (!m->ssgi) answer(keyword, "<unavailable>");
    else answer(keyword, value(*m->ssgi));
    return true;
  }

  // SSR keeps its own flag on the viewer. The flag is set and printed before the manager is
  // checked, so an SSR toggle without a manager still changes ssr_enabled and still reaches
  // apply_ssr_settings.
  bool operator()(const cmd::GiToggle& c) {
    if (c.effect == Effect::Ssr) {
      v.ssr_enabled = c.on;
      print_line(stdout, std::string("[SSR] enable=") + fmt::boolean(c.on) + ", max_steps=" +
                             std::to_string(v.ssr_max_steps) + ", thickness=" + three(v.ssr_thickness));
    }
    if (ScreenSpaceEffectsManager* m = manager()) {
      const ScreenSpaceEffect e = effect_code(c.effect);
      // Disabling has no failure path here. Enabling goes through the viewer's cache and can fail;
      // the failure text goes to stderr and the command still counts as handled.
      if (!c.on) {
        screen_space::disable_effect(*m, e);
        print_line(stdout, std::string("Disabled ") + effect_label(c.effect));
      } else if (VoidResult ok = screen_space::enable_effect(*m, *v.cache, e)) {
        print_line(stdout, std::string("Enabled ") + effect_label(c.effect));
      } else {
        print_line(stderr, std::string("Failed to enable ") + effect_label(c.effect) + ": " + ok.error().display());
      }
    }
    // Runs after the manager step, whether or not a manager exists.
    if (c.effect == Effect::Ssr) apply_ssr_settings(v);
    return true;
  }

  bool operator()(const cmd::SetGiSeed& c) {
    // The seed is stored on the viewer before the manager check, so QueryGiSeed reports it even
    // when the manager is missing or set_gi_seed fails.
    v.gi_seed = c.value;
    ScreenSpaceEffectsManager* m = manager();
    if (!m) {
      print_line(stderr, "GI manager not available");
    } else if (VoidResult ok = screen_space::set_gi_seed(*m, v.device.get(), queue(), c.value)) {
      print_line(stdout, "GI seed set to " + std::to_string(c.value));
    } else {
      print_line(stderr, "Failed to set GI seed " + std::to_string(c.value) + ": " + ok.error().display());
    }
    return true;
  }

  bool operator()(const cmd::DumpGbuffer&) {
    // Only sets the request flag; nothing is dumped in this executor.
    v.dump_gbuffer_requested = true;
    return true;
  }

  // AO setters.
  bool operator()(const cmd::SetSsaoRadius& c) { return forward<screen_space::set_ssao_radius>(c.value); }
  // One input drives two manager values and the viewer copy. Only the viewer copy is clamped: for
  // -2 the viewer stores 0, while both setters receive -2.
  bool operator()(const cmd::SetSsaoIntensity& c) {
    v.ssao_composite_mul = positive_or_zero(c.value);
    return with_manager([&](auto& m, WGPUQueue q) {
      screen_space::set_ssao_intensity(m, q, c.value);
      screen_space::set_ssao_composite_multiplier(m, q, c.value);
    });
  }
  bool operator()(const cmd::SetSsaoBias& c) { return forward<screen_space::set_ssao_bias>(c.value); }
  // A sample count the setter rejects prints its error text on stderr; the command is still
  // reported handled.
  bool operator()(const cmd::SetSsaoSamples& c) {
    return with_manager([&](auto& m, WGPUQueue q) {
      if (auto set = screen_space::set_ssao_samples(m, q, c.value); !set)
        print_line(stderr, "ssao-samples: " + set.error());
    });
  }
  bool operator()(const cmd::SetSsaoDirections& c) {
    // Four samples per direction, at least 8; saturates at the 32-bit range.
    const uint64_t samples = std::clamp<uint64_t>(uint64_t{c.value} * 4, 8, UINT32_MAX);
    // For example, 3 directions give 12 samples, and 0 or 1 give 8, the floor. 2^31 gives 2^33,
    // which saturates to UINT32_MAX before the narrowing cast. A rejected count is reported
    // against kMaxSsaoSamples / 4.
    return with_manager([&](auto& m, WGPUQueue q) {
      if (!screen_space::set_ssao_directions(m, q, static_cast<uint32_t>(samples)))
        print_line(stderr, "ssao-directions must be at most " + std::to_string(screen_space::kMaxSsaoSamples / 4) +
                               ", got " + std::to_string(c.value));
    });
  }
  bool operator()(const cmd::SetSsaoTechnique& c) { return forward<screen_space::set_ssao_technique>(c.value); }
  // The AO and SSAO temporal-alpha commands both reach the same setter.
  bool operator()(const cmd::SetAoTemporalAlpha& c) { return forward<screen_space::set_ssao_temporal_alpha>(c.value); }
  bool operator()(const cmd::SetSsaoTemporalAlpha& c) {
    return forward<screen_space::set_ssao_temporal_alpha>(c.value);
  }
  bool operator()(const cmd::SetSsaoTemporalEnabled& c) {
    return with_manager([&](auto& m, WGPUQueue) { screen_space::set_ssao_temporal_enabled(m, c.value); });
  }
  // Blur goes to the manager if one exists, and it is always recorded in v.ao_blur, which
  // QuerySsaoBlur reads.
  bool operator()(const cmd::SetAoBlur& c) {
    with_manager([&](auto& m, WGPUQueue) { screen_space::set_ssao_blur_enabled(m, c.value); });
    v.ao_blur = c.value;
    return true;
  }
  bool operator()(const cmd::SetSsaoComposite& c) {
    // The composite switch lives only on the viewer; no manager call is made.
    v.ssao_composite = c.value;
    return true;
  }
  bool operator()(const cmd::SetSsaoCompositeMul& c) {
    // As with intensity, only the viewer's copy is clamped at zero; the manager receives the raw
    // value.
    v.ssao_composite_mul = positive_or_zero(c.value);
    return with_manager([&](auto& m, WGPUQueue q) { screen_space::set_ssao_composite_multiplier(m, q, c.value); });
  }

  // SSGI setters.
  bool operator()(const cmd::SetSsgiSteps& c) {
    return with_manager([&](auto& m, WGPUQueue q) {
      if (auto set = screen_space::set_ssgi_steps(m, q, c.value); !set)
        print_line(stderr, "ssgi-steps: " + set.error());
    });
  }
  bool operator()(const cmd::SetSsgiRadius& c) { return forward<screen_space::set_ssgi_radius>(c.value); }
  bool operator()(const cmd::SetSsgiHalf& c) {
    return with_manager(
        [&](auto& m, WGPUQueue q) { screen_space::set_ssgi_half_res(m, v.device.get(), q, c.value); });
  }
  bool operator()(const cmd::SetSsgiTemporalAlpha& c) {
    return forward<screen_space::set_ssgi_temporal_alpha>(c.value);
  }
  bool operator()(const cmd::SetSsgiTemporalEnabled& c) {
    // Toggling temporal accumulation also clears the SSGI history; the reset's result is
    // discarded.
    return with_manager([&](auto& m, WGPUQueue q) {
      screen_space::set_ssgi_temporal_enabled(m, q, c.value);
      (void)screen_space::reset_ssgi_history(m, v.device.get(), q);
    });
  }
  bool operator()(const cmd::SetSsgiEdges& c) { return forward<screen_space::set_ssgi_edges>(c.value); }
  bool operator()(const cmd::SetSsgiUpsampleSigmaDepth& c) {
    return forward<screen_space::set_ssgi_upsample_sigma_depth>(c.value);
  }
  bool operator()(const cmd::SetSsgiUpsampleSigmaNormal& c) {
    return forward<screen_space::set_ssgi_upsample_sigma_normal>(c.value);
  }

  // SSR settings and the composite weights live in the viewer.
  bool operator()(const cmd::SetSsrMaxSteps& c) {
    // 0 becomes 1 and anything above 512 becomes 512 (1000 gives 512). apply_ssr_settings then
    // runs with the stored value.
    v.ssr_max_steps = c.value == 0 ? 1 : std::min<uint32_t>(c.value, 512);
    print_line(stdout, "[SSR] max steps set to " + std::to_string(v.ssr_max_steps));
    apply_ssr_settings(v);
    return true;
  }
  bool operator()(const cmd::SetSsrThickness& c) {
    v.ssr_thickness = std::clamp(c.value, 0.0f, 1.0f);  // NaN stays NaN
    print_line(stdout, "[SSR] thickness set to " + three(v.ssr_thickness));
    apply_ssr_settings(v);
    return true;
  }
  bool operator()(const cmd::SetGiAoWeight& c) {
    // The weights are stored unclamped; within this executor they are read back only by the weight
    // queries and GiStatus.
    v.gi_ao_weight = c.value;
    return true;
  }
  bool operator()(const cmd::SetGiSsgiWeight& c) {
    v.gi_ssgi_weight = c.value;
    return true;
  }
  bool operator()(const cmd::SetGiSsrWeight& c) {
    v.gi_ssr_weight = c.value;
    return true;
  }

  // AO queries.
  bool operator()(const cmd::QuerySsaoRadius&) {
    return ao_query("ssao-radius", [](const auto& s, auto&) { return six(s.radius); });
  }
  bool operator()(const cmd::QuerySsaoIntensity&) {
    return ao_query("ssao-intensity", [](const auto& s, auto&) { return six(s.intensity); });
  }
  bool operator()(const cmd::QuerySsaoBias&) {
    return ao_query("ssao-bias", [](const auto& s, auto&) { return six(s.bias); });
  }
  bool operator()(const cmd::QuerySsaoSamples&) {
    return ao_query("ssao-samples", [](const auto& s, auto&) { return std::to_string(s.num_samples); });
  }
  // Directions are derived from the sample count: 12 samples report 3, and fewer than 4 samples
  // report 1 rather than 0.
  bool operator()(const cmd::QuerySsaoDirections&) {
    return ao_query("ssao-directions",
                    [](const auto& s, auto&) { return std::to_string(std::max<uint32_t>(s.num_samples / 4, 1)); });
  }
  // Reports 0 when the manager has no SSAO renderer, unlike the settings-based queries, which fall
  // back to the defaults.
  bool operator()(const cmd::QuerySsaoTemporalAlpha&) {
    return ao_query("ssao-temporal-alpha",
                    [](const auto&, auto& m) { return six(m.ssao ? m.ssao->temporal_alpha : 0.0f); });
  }
  bool operator()(const cmd::QuerySsaoTemporalEnabled&) {
    return ao_query("ssao-temporal",
                    [](const auto&, auto& m) { return std::string(on_off(m.ssao && m.ssao->temporal_enabled)); });
  }
  bool operator()(const cmd::QuerySsaoBlur&) {
    // The blur, composite and multiplier answers come from viewer fields, yet a missing manager
    // still yields kNoManager, because ao_query checks the manager first.
    return ao_query("ssao-blur", [&](const auto&, auto&) { return std::string(on_off(v.ao_blur)); });
  }
  bool operator()(const cmd::QuerySsaoComposite&) {
    return ao_query("ssao-composite", [&](const auto&, auto&) { return std::string(on_off(v.ssao_composite)); });
  }
  bool operator()(const cmd::QuerySsaoMul&) {
    return ao_query("ssao-mul", [&](const auto&, auto&) { return six(v.ssao_composite_mul); });
  }
  bool operator()(const cmd::QuerySsaoTechnique&) {
    // Technique code 0 prints ssao; any other value prints gtao.
    return ao_query("ssao-technique",
                    [](const auto& s, auto&) { return std::string(s.technique == 0 ? "ssao" : "gtao"); });
  }

  // SSGI queries.
  bool operator()(const cmd::QuerySsgiSteps&) {
    return ssgi_query("ssgi-steps", [](const auto& r) { return std::to_string(r.settings.num_steps); });
  }
  bool operator()(const cmd::QuerySsgiRadius&) {
    return ssgi_query("ssgi-radius", [](const auto& r) { return six(r.settings.radius); });
  }
  bool operator()(const cmd::QuerySsgiHalf&) {
    return ssgi_query("ssgi-half", [](const auto& r) { return std::string(on_off(r.half_res)); });
  }
  bool operator()(const cmd::QuerySsgiTemporalAlpha&) {
    return ssgi_query("ssgi-temporal-alpha", [](const auto& r) { return six(r.settings.temporal_alpha); });
  }
  bool operator()(const cmd::QuerySsgiTemporalEnabled&) {
    // The SSGI flags are integers; any nonzero value reads as on.
    return ssgi_query("ssgi-temporal",
                      [](const auto& r) { return std::string(on_off(r.settings.temporal_enabled != 0)); });
  }
  bool operator()(const cmd::QuerySsgiEdges&) {
    return ssgi_query("ssgi-edges", [](const auto& r) { return std::string(on_off(r.settings.use_edge_aware != 0)); });
  }
  bool operator()(const cmd::QuerySsgiUpsampleSigmaDepth&) {
    return ssgi_query("ssgi-upsample-sigma-depth", [](const auto& r) { return six(r.settings.upsample_depth_sigma); });
  }
  bool operator()(const cmd::QuerySsgiUpsampleSigmaNormal&) {
    return ssgi_query("ssgi-upsample-sigma-normal",
                      [](const auto& r) { return six(r.settings.upsample_normal_sigma); });
  }

  // Queries answered from the viewer alone.
  bool operator()(const cmd::QuerySsrEnable&) { return answer("ssr-enable", on_off(v.ssr_enabled)); }
  // These read viewer fields only, so they answer the same with or without a manager.
  bool operator()(const cmd::QuerySsrMaxSteps&) { return answer("ssr-max-steps", std::to_string(v.ssr_max_steps)); }
  bool operator()(const cmd::QuerySsrThickness&) { return answer("ssr-thickness", six(v.ssr_thickness)); }
  bool operator()(const cmd::QueryGiAoWeight&) { return answer("ao-weight", six(v.gi_ao_weight)); }
  bool operator()(const cmd::QueryGiSsgiWeight&) { return answer("ssgi-weight", six(v.gi_ssgi_weight)); }
  bool operator()(const cmd::QueryGiSsrWeight&) { return answer("ssr-weight", six(v.gi_ssr_weight)); }
  // Prints <unset> while the optional holds no seed.
  bool operator()(const cmd::QueryGiSeed&) {
    return answer("gi-seed", v.gi_seed ? std::to_string(*v.gi_seed) : "<unset>");
  }

  // Prints four lines with a manager and a single kNoManager line without one. SSR shows as on
  // only when it is in the enabled list and ssr_enabled is also set on the viewer.
  bool operator()(const cmd::GiStatus&) {
    ScreenSpaceEffectsManager* m = manager();
    if (!m) {
      print_line(stdout, std::string("GI: ") + kNoManager);
      return true;
    }
    const screen_space::SsaoSettings& ao = ao_settings(*m);
    print_line(stdout, std::string("GI: ssao=") + on_off(listed(*m, ScreenSpaceEffect::SSAO)) +
                           " radius=" + six(ao.radius) + " intensity=" + six(ao.intensity));
    if (!m->ssgi)
      print_line(stdout, "GI: ssgi=<unavailable>");
    else
      print_line(stdout, std::string("GI: ssgi=") + on_off(listed(*m, ScreenSpaceEffect::SSGI)) +
                             " steps=" + std::to_string(m->ssgi->settings.num_steps) +
                             " radius=" + six(m->ssgi->settings.radius));
    print_line(stdout, std::string("GI: ssr=") + on_off(listed(*m, ScreenSpaceEffect::SSR) && v.ssr_enabled) +
                           " max_steps=" + std::to_string(v.ssr_max_steps) + " thickness=" + six(v.ssr_thickness));
    print_line(stdout, "GI: weights ao=" + six(v.gi_ao_weight) + " ssgi=" + six(v.gi_ssgi_weight) +
                           " ssr=" + six(v.gi_ssr_weight));
    return true;
  }

  // Every other alternative returns false, so execute_viewer_cmd offers the command to the next
  // executor.
  template <typename Other>
  bool operator()(const Other&) {
    return false;
  }
};

}  // namespace

// std::visit picks the GiExecutor overload for the held alternative. The command is taken by const
// reference, so nothing is moved out of it and later executors still see it intact.
bool execute_gi_cmd(Viewer& viewer, const ViewerCmd& command) {
  return std::visit(GiExecutor{viewer}, command);
}

}  // namespace mervane::viewer
