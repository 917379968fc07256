/*
 * Parses the GI, SSAO, SSGI and SSR commands from a table of rows, each pairing a keyword with its
 * usage text, value syntax, setter and query. parse_gi_command tries `gi-seed`, then the `gi`
 * subcommand, then each row in order, then the preset loader. A keyword alone yields its query, a
 * keyword with a value yields its setter, and a malformed value yields the usage text and an empty
 * list. An empty list still counts as a match, so the caller stops there; only an unrecognised
 * line returns nothing.
 */
#include <variant>

#include "viewer/grammar/grammars.hpp"

namespace mervane::viewer {

using namespace grammar;

namespace {

enum class ValueKind { F32, U32, Switch, Technique };
using Value = std::variant<float, uint32_t, bool>;

template <typename C>
ViewerCmd set(const Value& v) {
  // The row's ValueKind must produce the variant alternative whose type is that of C::value;
  // otherwise std::get throws std::bad_variant_access.
  return C{std::get<decltype(C::value)>(v)};
}
template <typename C>
ViewerCmd query() {
  return C{};
}

struct Row {
  const char* keyword;
  const char* usage;  // the long keyword's usage text
  ValueKind kind;
  ViewerCmd (*setter)(const Value&);
  ViewerCmd (*query)();
  bool spaced = false;  // colon form needs the end of the line or a space after it
};

using namespace cmd;
// Order matters for prefixes: colon_form(":ssao-temporal-alpha", "ssao-temporal") holds, so the
// two temporal on/off rows are spaced and need a space or the end of the line after the keyword.
// ao-blur, ssgi-upsigma and ssgi-normexp are aliases that share their long form's setter and
// query; the last two print the long form's usage.
const Row kRows[] = {
    {"gi-seed", "gi-seed <u32>", ValueKind::U32, set<SetGiSeed>, query<QueryGiSeed>},
    {"ao-weight", "ao-weight <float 0..1>", ValueKind::F32, set<SetGiAoWeight>, query<QueryGiAoWeight>},
    {"ssgi-weight", "ssgi-weight <float 0..1>", ValueKind::F32, set<SetGiSsgiWeight>, query<QueryGiSsgiWeight>},
    {"ssr-weight", "ssr-weight <float 0..1>", ValueKind::F32, set<SetGiSsrWeight>, query<QueryGiSsrWeight>},
    {"ssao-technique", "", ValueKind::Technique, set<SetSsaoTechnique>, query<QuerySsaoTechnique>},
    {"ssao-radius", "ssao-radius <float>", ValueKind::F32, set<SetSsaoRadius>, query<QuerySsaoRadius>},
    {"ssao-intensity", "ssao-intensity <float>", ValueKind::F32, set<SetSsaoIntensity>, query<QuerySsaoIntensity>},
    {"ssao-bias", "ssao-bias <float>", ValueKind::F32, set<SetSsaoBias>, query<QuerySsaoBias>},
    {"ssao-samples", "ssao-samples <u32>", ValueKind::U32, set<SetSsaoSamples>, query<QuerySsaoSamples>},
    {"ssao-directions", "ssao-directions <u32>", ValueKind::U32, set<SetSsaoDirections>, query<QuerySsaoDirections>},
    {"ssao-temporal", "ssao-temporal <on|off>", ValueKind::Switch, set<SetSsaoTemporalEnabled>,
     query<QuerySsaoTemporalEnabled>, true},
    {"ssao-temporal-alpha", "ssao-temporal-alpha <0..1>", ValueKind::F32, set<SetSsaoTemporalAlpha>,
     query<QuerySsaoTemporalAlpha>},
    {"ao-temporal-alpha", "ao-temporal-alpha <0..1>", ValueKind::F32, set<SetAoTemporalAlpha>,
     query<QuerySsaoTemporalAlpha>},
    {"ssao-blur", "ssao-blur <on|off>", ValueKind::Switch, set<SetAoBlur>, query<QuerySsaoBlur>},
    {"ao-blur", "ao-blur <on|off>", ValueKind::Switch, set<SetAoBlur>, query<QuerySsaoBlur>},
    {"ssao-composite", "ssao-composite <on|off>", ValueKind::Switch, set<SetSsaoComposite>, query<QuerySsaoComposite>},
    {"ssao-mul", "ssao-mul <0..1>", ValueKind::F32, set<SetSsaoCompositeMul>, query<QuerySsaoMul>},
    {"ssgi-steps", "ssgi-steps <u32>", ValueKind::U32, set<SetSsgiSteps>, query<QuerySsgiSteps>},
    {"ssgi-radius", "ssgi-radius <float>", ValueKind::F32, set<SetSsgiRadius>, query<QuerySsgiRadius>},
    {"ssgi-half", "ssgi-half <on|off>", ValueKind::Switch, set<SetSsgiHalf>, query<QuerySsgiHalf>},
    {"ssgi-temporal", "ssgi-temporal <on|off>", ValueKind::Switch, set<SetSsgiTemporalEnabled>,
     query<QuerySsgiTemporalEnabled>, true},
    {"ssgi-temporal-alpha", "ssgi-temporal-alpha <0..1>", ValueKind::F32, set<SetSsgiTemporalAlpha>,
     query<QuerySsgiTemporalAlpha>},
    {"ssgi-edges", "ssgi-edges <on|off>", ValueKind::Switch, set<SetSsgiEdges>, query<QuerySsgiEdges>},
    {"ssgi-upsample-sigma-depth", "ssgi-upsample-sigma-depth <float>", ValueKind::F32,
     set<SetSsgiUpsampleSigmaDepth>, query<QuerySsgiUpsampleSigmaDepth>},
    {"ssgi-upsigma", "ssgi-upsample-sigma-depth <float>", ValueKind::F32, set<SetSsgiUpsampleSigmaDepth>,
     query<QuerySsgiUpsampleSigmaDepth>},
    {"ssgi-upsample-sigma-normal", "ssgi-upsample-sigma-normal <float>", ValueKind::F32,
     set<SetSsgiUpsampleSigmaNormal>, query<QuerySsgiUpsampleSigmaNormal>},
    {"ssgi-normexp", "ssgi-upsample-sigma-normal <float>", ValueKind::F32, set<SetSsgiUpsampleSigmaNormal>,
     query<QuerySsgiUpsampleSigmaNormal>},
    {"ssr-max-steps", "ssr-max-steps <u32>", ValueKind::U32, set<SetSsrMaxSteps>, query<QuerySsrMaxSteps>},
    {"ssr-thickness", "ssr-thickness <float>", ValueKind::F32, set<SetSsrThickness>, query<QuerySsrThickness>},
};

bool row_matches(const Row& row, std::string_view line) {
  return (row.spaced ? colon_form_spaced(line, row.keyword) : colon_form(line, row.keyword)) ||
         plain_form(line, row.keyword);
}

std::optional<Value> read_value(ValueKind kind, std::string_view token) {
  switch (kind) {
    case ValueKind::F32:
      if (auto v = parse_f32(token)) return Value(*v);
      return std::nullopt;
    case ValueKind::U32:
      if (auto v = parse_u32(token)) return Value(*v);
      return std::nullopt;
    case ValueKind::Switch:
      if (auto v = parse_switch(token)) return Value(*v);
      return std::nullopt;
    // Technique never fails: "1" or "gtao" gives 1, and any other token gives 0.
    case ValueKind::Technique: return Value(uint32_t{token == "1" || token == "gtao" ? 1u : 0u});
  }
  return std::nullopt;
}

Commands run_row(const Row& row, const CommandLine& l, std::string& out) {
  // A keyword without a value queries the setting. With a value, only words[1] (lower-cased) is
  // read, and any later words are ignored.
  if (l.words.size() < 2) return {row.query()};
  auto value = read_value(row.kind, l.words[1]);
  if (!value) {
    // For example, ":ssr-thickness abc" appends "Usage: :ssr-thickness <float>". The empty list
    // tells the caller that the line was handled.
    out += std::string("Usage: :") + row.usage + "\n";
    return {};
  }
  return {row.setter(*value)};
}

constexpr const char* kGiUsage = "Usage: :gi <ssao|ssgi|ssr|off|status> [on|off]\n";

std::optional<Effect> effect_of(std::string_view word) {
  if (word == "ssao" || word == "gtao") return Effect::Ssao;
  if (word == "ssgi") return Effect::Ssgi;
  if (word == "ssr") return Effect::Ssr;
  return std::nullopt;
}

// w[0] is the keyword itself. "gi off" turns all three effects off and "gi status" asks for their
// state; every other form needs both an effect and a state.
Commands gi_command(const CommandLine& l, std::string& out) {
  const auto& w = l.words;
  if (w.size() == 2 && w[1] == "off")
    return {GiToggle{Effect::Ssao, false}, GiToggle{Effect::Ssgi, false}, GiToggle{Effect::Ssr, false}};
  if (w.size() == 2 && w[1] == "status") return {GiStatus{}};
  // For example, "gi ssao" has no state, so it gets the usage text.
  if (w.size() < 3) {
    out += kGiUsage;
    return {};
  }
  auto effect = effect_of(w[1]);
  if (!effect) {
    out += "Unknown effect '" + std::string(w[1]) + "'\n";
    return {};
  }
  // The state is strict: only the six switch words are accepted, unlike in the start-up grammar.
  auto on = parse_switch(w[2]);
  if (!on) {
    out += "Unknown state '" + std::string(w[2]) + "', expected on/off\n";
    return {};
  }
  Commands result{GiToggle{*effect, *on}};
  // gtao is the SSAO effect plus a switch to technique 1, sent after the toggle. Turning gtao off
  // leaves the technique as it was.
  if (w[1] == "gtao" && *on) result.emplace_back(SetSsaoTechnique{1});
  return result;
}

}  // namespace

Parsed parse_gi_command(std::string_view line, std::string& out) {
  const CommandLine l = make_command_line(line);
  const std::string_view s = l.lower;
  // gi-seed is tried before `gi` because colon_form(":gi-seed", "gi") also holds and would send
  // the line to gi_command.
  if (row_matches(kRows[0], s)) return run_row(kRows[0], l, out);
  if (keyword_form(s, "gi")) return gi_command(l, out);
  for (const Row& row : kRows)
    if (row_matches(row, s)) return run_row(row, l, out);
  // Only the whole line matches. Case does not matter, since `s` is lower-cased, but any trailing
  // words make the line unrecognised.
  if (s == ":load-ssr-preset" || s == "load-ssr-preset") return Commands{LoadSsrPreset{}};
  // nullopt tells parse_stdin_command to try its own keywords.
  return std::nullopt;
}

}  // namespace mervane::viewer
