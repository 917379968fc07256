/*
 * Parses a line typed on standard input. The GI grammar is tried first, then this file's keyword
 * chain for snapshots, loading, visualisation, lighting, IBL, sky, fog, HUD and OIT. A matched
 * keyword returns a command list, which is empty when the line could not be used. Malformed
 * numbers and unknown modes append a usage or error line to `out`; a missing argument is usually
 * silent. Only a line that no grammar recognises returns nothing.
 */
#include "viewer/grammar/grammars.hpp"
#include "viewer/grammar/words.hpp"

namespace mervane::viewer {

using namespace grammar;
using namespace cmd;

namespace {

// A number row's value: token `i` read by `parse`; a missing token gives
// nothing silently, a malformed one the usage message naming the command.
template <typename C, typename Parse>
Commands number_row(const CommandLine& l, size_t i, Parse parse, const char* usage, std::string& out) {
  // i indexes into words, so i = 2 reads the value after a subcommand, as in "ibl res 512".
  if (l.words.size() <= i) return {};
  if (auto v = parse(l.words[i])) return {C{*v}};
  out += std::string("Usage: :") + usage + "\n";
  return {};
}
template <typename C>
Commands f32_row(const CommandLine& l, const char* usage, std::string& out) {
  return number_row<C>(l, 1, parse_f32, usage, out);
}
template <typename C>
Commands u32_row(const CommandLine& l, const char* usage, std::string& out) {
  return number_row<C>(l, 1, parse_u32, usage, out);
}
template <typename C>
Commands loose_row(const CommandLine& l) {
  if (l.words.size() < 2) return {};
  return {C{loose_switch(l.words[1])}};
}

Commands snapshot(const CommandLine& l) {
  if (l.words.size() < 2) return {Snapshot{}};
  std::string path = l.typed_word(1);
  if (l.words.size() >= 3) {
    std::string_view size = l.words[2];
    size_t x = size.find('x');  // the line is lower-cased, so an "X" is an "x" here
    // For example, "shot.png 800x600" gives an 800 by 600 snapshot. A size word without a valid
    // pair is ignored, and a plain snapshot is taken.
    if (x != std::string_view::npos) {
      auto w = parse_u32(size.substr(0, x));
      auto h = parse_u32(size.substr(x + 1));
      if (w && h) return {SnapshotWithSize{std::move(path), *w, *h}};
    }
  }
  return {Snapshot{std::move(path)}};
}

Commands viz(const CommandLine& l, std::string& out) {
  if (l.words.size() < 2) return {};
  // Same colon stripping as in the start-up grammar, but here an unknown GI mode is reported
  // instead of falling through.
  if (l.words[0].substr(l.words[0].find_first_not_of(':')) == "viz" && l.words[1] == "gi") {
    if (l.words.size() < 3) return {QueryGiViz{}};
    if (auto mode = parse_gi_viz_mode(l.words[2])) return {SetGiViz{*mode}};
    out += "Unknown :viz gi mode '" + std::string(l.words[2]) + "', expected one of none|composite|ao|ssgi|ssr\n";
    return {};
  }
  return {SetViz{std::string(l.words[1])}};
}

Commands ibl(const CommandLine& l, std::string& out) {
  // ":ibl" alone does nothing and prints nothing.
  if (l.words.size() < 2) return {};
  std::string_view sub = l.words[1];
  bool has_arg = l.words.size() >= 3;
  if (sub == "1" || sub == "on" || sub == "true") return {IblToggle{true}};
  if (sub == "0" || sub == "off" || sub == "false") return {IblToggle{false}};
  // load needs a path; without one the line is dropped silently.
  if (sub == "load") return has_arg ? Commands{LoadIbl{l.typed_word(2)}} : Commands{};
  if (sub == "cache") return {IblCache{has_arg ? std::optional(l.typed_word(2)) : std::nullopt}};
  if (sub == "res") return number_row<IblRes>(l, 2, parse_u32, "ibl res <u32>", out);
  if (sub == "rotate") return number_row<IblRotate>(l, 2, parse_f32, "ibl rotate <deg>", out);
  if (sub == "intensity") return number_row<IblIntensity>(l, 2, parse_f32, "ibl intensity <f>", out);
  // A second word that looks like a file, such as "sky.hdr" or "/maps/a.hdr", is loaded as typed.
  // Any other unknown subcommand is dropped silently.
  if (sub.find('.') != std::string_view::npos || sub.starts_with('/') || sub.starts_with('\\'))
    return {LoadIbl{l.typed_word(1)}};
  return {};
}

Commands sky(const CommandLine& l, std::string& out) {
  if (l.words.size() < 2) {
    out += "Usage: :sky <off|on|preetham|hosek-wilkie>\n";
    return {};
  }
  std::string_view w = l.words[1];
  // Switch words are checked first, so "on" re-enables the sky without changing its model.
  if (auto on = parse_switch(w)) return {SkyToggle{*on}};
  if (w == "preetham") return {SkyToggle{true}, SkySetModel{0}};
  if (w == "hosek-wilkie" || w == "hosekwilkie" || w == "hosek" || w == "hw") return {SkyToggle{true}, SkySetModel{1}};
  out += "Unknown sky mode '" + std::string(w) + "', expected off|on|preetham|hosek-wilkie\n";
  return {};
}

Commands oit(const CommandLine& l) {
  // A bare keyword asks for the current mode. "auto" and the on words both enable OIT with mode
  // "auto".
  if (l.words.size() < 2) return {GetOitMode{}};
  std::string_view w = l.words[1];
  if (w == "1" || w == "on" || w == "true" || w == "auto") return {SetOitEnabled{true, "auto"}};
  if (w == "0" || w == "off" || w == "false" || w == "disabled" || w == "standard")
    return {SetOitEnabled{false, "standard"}};
  if (w == "dual_source" || w == "dualsource") return {SetOitEnabled{true, "dual_source"}};
  // Any other word is passed on as the mode name, with OIT enabled.
  return {SetOitEnabled{true, std::string(w)}};
}

// The line's own keywords, in the order of recognition.
Parsed line_keywords(const CommandLine& l, std::string& out) {
  const std::string_view s = l.lower;
  const auto& w = l.words;
  auto word = [&](size_t i) { return w.size() > i ? std::optional(w[i]) : std::nullopt; };
  // This is a prefix test: ":snap", ":snapshot" and even ":snapper" all take the snapshot path.
  if (s.starts_with(":snap") || s.starts_with("snap")) return snapshot(l);
  if (keyword_form(s, "p5")) {
    if (auto c = word(1) ? capture_command(*word(1)) : std::nullopt) return Commands{std::move(*c)};
    // Sent when the word is missing or capture_command does not recognise it.
    out += "Usage: :p5 <cornell|grid|sweep|ssgi-cornell|ssgi-temporal|ssr-glossy|ssr-thickness|gi-stack>\n";
    return Commands{};
  }
  if (keyword_form(s, "obj")) return w.size() < 2 ? Commands{} : Commands{LoadObj{l.typed_word(1)}};
  if (keyword_form(s, "gltf")) return w.size() < 2 ? Commands{} : Commands{LoadGltf{l.typed_word(1)}};
  // viz-depth-max must precede viz because colon_form(":viz-depth-max", "viz") holds.
  if (keyword_form(s, "viz-depth-max")) return f32_row<SetVizDepthMax>(l, "viz-depth-max <float>", out);
  if (keyword_form(s, "viz")) return viz(l, out);
  if (keyword_form(s, "brdf")) return w.size() < 2 ? Commands{} : Commands{SetLitBrdf{brdf_code(w[1])}};
  if (keyword_form(s, "lit-sun")) return f32_row<SetLitSun>(l, "lit-sun <float>", out);
  if (keyword_form(s, "lit-ibl")) return f32_row<SetLitIbl>(l, "lit-ibl <float>", out);
  if (keyword_form(s, "lit-rough")) return f32_row<SetLitRough>(l, "lit-rough <float>", out);
  if (keyword_form(s, "lit-debug")) return w.size() < 2 ? Commands{} : Commands{SetLitDebug{lit_debug_code(w[1])}};
  if (keyword_form(s, "ibl")) return ibl(l, out);
  // The spaced colon form keeps ":sky-turbidity" and the other sky- keywords out of sky(); the fog
  // test below does the same for the fog- keywords.
  if (colon_form_spaced(s, "sky") || plain_form(s, "sky")) return sky(l, out);
  if (keyword_form(s, "sky-turbidity")) return f32_row<SkySetTurbidity>(l, "sky-turbidity <f>", out);
  if (keyword_form(s, "sky-ground")) return f32_row<SkySetGround>(l, "sky-ground <f>", out);
  if (keyword_form(s, "sky-exposure")) return f32_row<SkySetExposure>(l, "sky-exposure <f>", out);
  if (keyword_form(s, "sky-sun")) return f32_row<SkySetSunIntensity>(l, "sky-sun <f>", out);
  if (colon_form_spaced(s, "fog") || plain_form(s, "fog")) {
    if (w.size() < 2) {
      out += "Usage: :fog <on|off>\n";
      return Commands{};
    }
    // Lenient: any word other than 1, on or true turns fog off.
    return Commands{FogToggle{loose_switch(w[1])}};
  }
  if (keyword_form(s, "fog-density")) return f32_row<FogSetDensity>(l, "fog-density <f>", out);
  if (keyword_form(s, "fog-g")) return f32_row<FogSetG>(l, "fog-g <f>", out);
  if (keyword_form(s, "fog-steps")) return u32_row<FogSetSteps>(l, "fog-steps <u32>", out);
  // fog-shadow, fog-half, fog-edges and hud read any word as a lenient switch and do nothing when
  // the word is missing.
  if (keyword_form(s, "fog-shadow")) return loose_row<FogSetShadow>(l);
  if (keyword_form(s, "fog-temporal")) return f32_row<FogSetTemporal>(l, "fog-temporal <0..0.9>", out);
  if (keyword_form(s, "fog-mode")) {
    if (w.size() < 2) return Commands{};
    return Commands{SetFogMode{w[1] == "1" || w[1] == "froxels" || w[1] == "fx" ? 1u : 0u}};
  }
  if (keyword_form(s, "fog-preset")) {
    if (w.size() < 2) return Commands{};
    // Any word other than the low and medium forms, such as "high" or a typo, gives preset 2.
    uint32_t code = (w[1] == "0" || w[1] == "low") ? 0 : (w[1] == "1" || w[1] == "med" || w[1] == "medium") ? 1 : 2;
    return Commands{FogPreset{code}};
  }
  if (keyword_form(s, "fog-half")) return loose_row<FogHalf>(l);
  if (keyword_form(s, "fog-edges")) return loose_row<FogEdges>(l);
  if (keyword_form(s, "fog-upsigma")) return f32_row<FogUpsigma>(l, "fog-upsigma <float>", out);
  if (keyword_form(s, "hud")) return loose_row<HudToggle>(l);
  if (keyword_form(s, "oit")) return oit(l);
  // nullopt means the line belongs to no grammar.
  return std::nullopt;
}

}  // namespace

Parsed parse_stdin_command(std::string_view line, std::string& out) {
  // An empty list from the GI grammar is still a match, so its usage message ends the handling of
  // the line here.
  if (Parsed gi = parse_gi_command(line, out)) return gi;
  return line_keywords(make_command_line(line), out);
}

}  // namespace mervane::viewer
