/*
 * Parses one start-up command string into the same commands as the typed grammars, but never
 * writes a message. Keywords are tried in a fixed order. When one matches but its argument is
 * missing or unusable, the helper returns nothing and the next keyword is tried, so the line may
 * end up unrecognised. Only `gi` with an unknown effect ends the search at once.
 */
#include "viewer/grammar/grammars.hpp"
#include "viewer/grammar/words.hpp"

namespace mervane::viewer {

using namespace grammar;
using namespace cmd;

namespace {

// Result of one keyword: a command list, nothing (try the next keyword) or
// the early stop of `gi` with an unknown effect.
struct Attempt {
  Parsed commands;
  // Set only by gi for an unknown effect; parse_initial_command then returns nothing without
  // trying later keywords.
  bool stop = false;
};

template <typename C>
Parsed f32_arg(const CommandLine& l) {
  if (l.words.size() < 2) return std::nullopt;
  if (auto v = parse_f32(l.words[1])) return Commands{C{*v}};
  return std::nullopt;
}
template <typename C>
Parsed u32_arg(const CommandLine& l) {
  if (l.words.size() < 2) return std::nullopt;
  if (auto v = parse_u32(l.words[1])) return Commands{C{*v}};
  return std::nullopt;
}
template <typename C>
Parsed lenient_arg(const CommandLine& l) {
  if (l.words.size() < 2) return std::nullopt;
  // Never falls through once a token exists: any word other than 1, on or true turns the switch
  // off.
  return Commands{C{loose_switch(l.words[1])}};
}
template <typename C>
Parsed path_arg(const CommandLine& l) {
  if (l.words.size() < 2) return std::nullopt;
  // typed_word keeps the path's original case.
  return Commands{C{l.typed_word(1)}};
}

Attempt gi(const CommandLine& l) {
  const auto& w = l.words;
  if (w.size() == 2 && w[1] == "off")
    return {Commands{GiToggle{Effect::Ssao, false}, GiToggle{Effect::Ssgi, false}, GiToggle{Effect::Ssr, false}}};
  // Fewer than three words is not a stop, so parsing goes on with later keywords.
  if (w.size() < 3) return {};
  Effect effect;
  if (w[1] == "ssao" || w[1] == "gtao") effect = Effect::Ssao;
  else if (w[1] == "ssgi") effect = Effect::Ssgi;
  else if (w[1] == "ssr") effect = Effect::Ssr;
  else return {std::nullopt, true};
  // Lenient: "gi ssr maybe" turns SSR off instead of failing.
  bool on = loose_switch(w[2]);
  Commands result{GiToggle{effect, on}};
  if (w[1] == "gtao" && on) result.emplace_back(SetSsaoTechnique{1});
  return {std::move(result)};
}

Parsed viz(const CommandLine& l) {
  const auto& w = l.words;
  if (w.size() < 2) return std::nullopt;
  // Leading colons are stripped from the first word, so only "viz" or ":viz" followed by "gi"
  // selects GI visualisation. An unknown GI mode then falls through.
  if (w[0].substr(w[0].find_first_not_of(':')) == "viz" && w[1] == "gi") {
    if (w.size() == 2) return Commands{QueryGiViz{}};
    if (auto mode = parse_gi_viz_mode(w[2])) return Commands{SetGiViz{*mode}};
    return std::nullopt;
  }
  return Commands{SetViz{std::string(w[1])}};
}

Parsed size(const CommandLine& l) {
  if (l.words.size() < 3) return std::nullopt;
  auto width = parse_u32(l.words[1]);
  auto height = parse_u32(l.words[2]);
  if (!width || !height) return std::nullopt;
  return Commands{SetSize{*width, *height}};
}

}  // namespace

Parsed parse_initial_command(std::string_view line) {
  const CommandLine l = make_command_line(line);
  const std::string_view s = l.lower;
  auto is = [&](std::string_view k) { return keyword_form(s, k); };
  Parsed r;
  // gi-seed comes first because is("gi") also holds for ":gi-seed ..." through colon_form's prefix
  // match.
  if (is("gi-seed") && (r = u32_arg<SetGiSeed>(l))) return r;
  if (is("gi")) {
    Attempt a = gi(l);
    if (a.stop) return std::nullopt;
    if (a.commands) return a.commands;
  }
  if (is("snapshot"))
    return Commands{Snapshot{l.words.size() < 2 ? std::nullopt : std::optional(l.typed_word(1))}};
  if (is("ssao-radius") && (r = f32_arg<SetSsaoRadius>(l))) return r;
  if (is("ssao-intensity") && (r = f32_arg<SetSsaoIntensity>(l))) return r;
  if (is("ssao-bias") && (r = f32_arg<SetSsaoBias>(l))) return r;
  if (is("ssao-samples") && (r = u32_arg<SetSsaoSamples>(l))) return r;
  if (is("ssao-directions") && (r = u32_arg<SetSsaoDirections>(l))) return r;
  if (is("ssao-temporal-alpha") && (r = f32_arg<SetSsaoTemporalAlpha>(l))) return r;
  // ":ssao-temporal" is 14 characters long, so the colon form needs something after it. The spaced
  // test keeps ":ssao-temporal-alpha", whose value failed above, from landing here.
  if ((colon_form_spaced(s, "ssao-temporal") && s.size() > 14) || plain_form(s, "ssao-temporal"))
    if (l.words.size() >= 2)
      if (auto on = parse_switch(l.words[1])) return Commands{SetSsaoTemporalEnabled{*on}};
  if (is("ssao-blur") && (r = lenient_arg<SetAoBlur>(l))) return r;
  if (is("ssgi-steps") && (r = u32_arg<SetSsgiSteps>(l))) return r;
  if (is("ssgi-radius") && (r = f32_arg<SetSsgiRadius>(l))) return r;
  if (is("ssgi-half") && (r = lenient_arg<SetSsgiHalf>(l))) return r;
  if (is("ssr-max-steps") && (r = u32_arg<SetSsrMaxSteps>(l))) return r;
  if (is("ssr-thickness") && (r = f32_arg<SetSsrThickness>(l))) return r;
  if (s == ":load-ssr-preset" || s == "load-ssr-preset") return Commands{LoadSsrPreset{}};
  if (is("p5") && l.words.size() >= 2)
    if (auto c = capture_command(l.words[1])) return Commands{std::move(*c)};
  if (is("obj") && (r = path_arg<LoadObj>(l))) return r;
  if (is("gltf") && (r = path_arg<LoadGltf>(l))) return r;
  if (is("terrain") && (r = path_arg<LoadTerrain>(l))) return r;
  if (is("viz") && (r = viz(l))) return r;
  if (is("brdf") && l.words.size() >= 2) return Commands{SetLitBrdf{brdf_code(l.words[1])}};
  if (is("lit-rough") && (r = f32_arg<SetLitRough>(l))) return r;
  if (is("lit-debug") && l.words.size() >= 2) return Commands{SetLitDebug{lit_debug_code(l.words[1])}};
  if (is("size") && (r = size(l))) return r;
  if (is("fov") && (r = f32_arg<SetFov>(l))) return r;
  return std::nullopt;
}

}  // namespace mervane::viewer
