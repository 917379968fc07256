/*
 * Tests the viewer's command grammars. The typed stdin grammar, the GI grammar and the start-up
 * grammar each turn a text line into ViewerCmd values, and debug_text renders each command as a
 * fixed string that the tables compare against. A table row gives a line and its joined debug
 * texts: "-" when no rule matched, empty when a rule matched but made no command. For the typed
 * grammars a row also gives the message written to the out string. The NumberWords tests scan the
 * grammar sources for word literals, probe which words read numbers, check that kNumberWords lists
 * exactly those, and then feed each listed word values that are not finite as f32. A final test
 * runs startup_commands over a mix of ready commands and text lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../util/regex.hpp"
#include "viewer/config.hpp"
#include "viewer/grammar/grammars.hpp"

namespace mervane::viewer {
namespace {

// The commands as debug texts joined by "; ", or "-" for no match.
std::string texts(const grammar::Parsed& parsed) {
  // A failed parse yields "-", while a match with an empty command list joins to "". This lets the
  // tables tell "no rule" apart from "rule matched and printed usage".
  if (!parsed) return "-";
  std::string s;
  for (const ViewerCmd& c : *parsed) s += (s.empty() ? "" : "; ") + debug_text(c);
  return s;
}

// One table row: the input line, the expected joined commands, and the exact text expected in out.
struct Case {
  const char* line;
  const char* commands;
  const char* message;
};

void check_stdin(const Case& k) {
  std::string out;
  EXPECT_EQ(texts(parse_stdin_command(k.line, out)), k.commands) << k.line;
  EXPECT_EQ(out, k.message) << k.line;
}

TEST(ViewerCmdDebug, PayloadForms) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct {
    ViewerCmd command;
    const char* text;
  } cases[] = {
      {cmd::Quit{}, "Quit"},
      {cmd::Snapshot{}, "Snapshot(None)"},
      {cmd::Snapshot{"a \"b\"\\\n.png"}, "Snapshot(Some(\"a \\\"b\\\"\\\\\\n.png\"))"},
      {cmd::GiToggle{Effect::Ssao, false}, "GiToggle(\"ssao\", false)"},
      {cmd::SetGiViz{GiVizMode::Ssgi}, "SetGiViz(Ssgi)"},
      {cmd::SetSsaoRadius{1e-5f}, "SetSsaoRadius(1e-5)"},
      {cmd::SetSsaoRadius{0.0001f}, "SetSsaoRadius(0.0001)"},
      {cmd::SetSsaoRadius{2.0f}, "SetSsaoRadius(2.0)"},
      {cmd::SetSsaoRadius{1e16f}, "SetSsaoRadius(1e16)"},
      {cmd::SetSsaoRadius{nan}, "SetSsaoRadius(NaN)"},
      {cmd::SetSsaoRadius{-inf}, "SetSsaoRadius(-inf)"},
      {cmd::SetGiSeed{4294967295u}, "SetGiSeed(4294967295)"},
      {cmd::HudToggle{true}, "HudToggle(true)"},
      {cmd::IblCache{"Cache"}, "IblCache(Some(\"Cache\"))"},
      {cmd::SetSize{640, 480}, "SetSize(640, 480)"},
      {cmd::SnapshotWithSize{"shot.png", 640, 480},
       "SnapshotWithSize { path: \"shot.png\", width: Some(640), height: Some(480) }"},
      {cmd::SnapshotWithSize{"s", std::nullopt, 1}, "SnapshotWithSize { path: \"s\", width: None, height: Some(1) }"},
      {cmd::SetOitEnabled{true, "wboit"}, "SetOitEnabled { enabled: true, mode: \"wboit\" }"},
      {cmd::GetTaaStatus{}, "GetTaaStatus"},
  };
  for (const auto& k : cases) EXPECT_EQ(debug_text(k.command), k.text);
}

// A default SetTerrainPbr prints all twenty optional fields as None in declaration order. A set
// field prints as Some of its value, and a nested config struct prints with its own named fields.
TEST(ViewerCmdDebug, NamedFields) {
  cmd::SetTerrainPbr pbr;
  EXPECT_EQ(debug_text(pbr),
            "SetTerrainPbr { enabled: None, hdr_path: None, ibl_intensity: None, shadow_technique: None, "
            "shadow_map_res: None, exposure: None, msaa: None, normal_strength: None, height_ao: None, "
            "sun_visibility: None, materials: None, vector_overlay: None, tonemap: None, dof: None, "
            "motion_blur: None, lens_effects: None, denoise: None, volumetrics: None, sky: None, debug_mode: None }");
  pbr.tonemap = ViewerTonemapConfig{"aces", 4.0f, true, 6500.0f, 0.0f};
  pbr.msaa = 4;
  EXPECT_NE(debug_text(pbr).find("msaa: Some(4)"), std::string::npos);
  EXPECT_NE(debug_text(pbr).find("tonemap: Some(ViewerTonemapConfig { operator: \"aces\", white_point: 4.0, "
                                 "white_balance_enabled: true, temperature: 6500.0, tint: 0.0 })"),
            std::string::npos);
  // The largest u64 id prints in full, and a tab inside a string is escaped as \t.
  struct {
    ViewerCmd command;
    const char* text;
  } cases[] = {
      {cmd::SetOverlayVisible{3, false}, "SetOverlayVisible { id: 3, visible: false }"},
      {cmd::SaveBundle{"b", std::nullopt}, "SaveBundle { path: \"b\", name: None }"},
      {cmd::SetTransform{std::nullopt, Floats4{0, 0, 0, 1}, std::nullopt},
       "SetTransform { translation: None, rotation_quat: Some([0.0, 0.0, 0.0, 1.0]), scale: None }"},
      {cmd::AddVectorOverlay{"v", {Floats8{1, 2, 3, 1, 0, 0, 1, 7}}, {0, 1}, "lines", true, 0.5f, 1, 0, 2, 3, -1},
       "AddVectorOverlay { name: \"v\", vertices: [[1.0, 2.0, 3.0, 1.0, 0.0, 0.0, 1.0, 7.0]], indices: [0, 1], "
       "primitive: \"lines\", drape: true, drape_offset: 0.5, opacity: 1.0, depth_bias: 0.0, line_width: 2.0, "
       "point_size: 3.0, z_order: -1 }"},
      {cmd::RemoveLabel{18446744073709551615ull}, "RemoveLabel { id: 18446744073709551615 }"},
      {cmd::SetDeclutterAlgorithm{"anneal\t", 5, std::nullopt},
       "SetDeclutterAlgorithm { algorithm: \"anneal\\t\", seed: Some(5), max_iterations: None }"},
  };
  for (const auto& k : cases) EXPECT_EQ(debug_text(k.command), k.text);
}

// command_index is the command's position among the 157 ViewerCmd alternatives, so adding,
// removing or moving an alternative changes these numbers.
TEST(ViewerCmdDebug, IndicesFollowDeclarationOrder) {
  EXPECT_EQ(std::variant_size_v<ViewerCmd>, 157u);
  EXPECT_EQ(command_index(cmd::SetTaaParams{}), 156);
  EXPECT_EQ(command_index(cmd::SetTerrainPbr{}), 116);
  EXPECT_EQ(command_index(cmd::GiToggle{}), 0);
  EXPECT_EQ(command_index(cmd::Quit{}), 4);
  EXPECT_EQ(command_index(cmd::SnapshotWithSize{}), 109);
  EXPECT_EQ(command_index(cmd::GetTaaStatus{}), 155);
}

// Without a colon, bare "ssao-radius" does not match but "load-ssr-preset" does. A longer word
// such as ssao-radiusx still matches. A float that overflows f32 is a usage error, while underflow
// gives 0.0 or -0.0. A u32 takes a leading + but not a minus or 2^32, and booleans take TRUE and 0
// but not yes. The usage text for an alias names the long form, and a value token followed by
// extra tokens is still read.
TEST(GiGrammar, KeywordRows) {
  const Case cases[] = {
      {":ssao-radius", "QuerySsaoRadius", ""},
      {"ssao-radius", "-", ""},
      {"ssao-radius 2", "SetSsaoRadius(2.0)", ""},
      {":ssao-radiusx 2", "SetSsaoRadius(2.0)", ""},
      {":ssao-radius abc", "", "Usage: :ssao-radius <float>\n"},
      {":ssao-radius -3", "SetSsaoRadius(-3.0)", ""},
      {":ssao-radius 1e-5", "SetSsaoRadius(1e-5)", ""},
      {":ssao-radius 1e99999", "", "Usage: :ssao-radius <float>\n"},
      {":ssao-radius 1e39", "", "Usage: :ssao-radius <float>\n"},
      {":ssao-radius 1e-50", "SetSsaoRadius(0.0)", ""},
      {":ssao-radius -1e-99999", "SetSsaoRadius(-0.0)", ""},
      {":ssao-radius 1e-45", "SetSsaoRadius(1e-45)", ""},
      {":ssao-radius +-3", "", "Usage: :ssao-radius <float>\n"},
      {":ssao-radius nan(1)", "", "Usage: :ssao-radius <float>\n"},
      {":ssao-mul 7", "SetSsaoCompositeMul(7.0)", ""},
      {":ssao-samples -1", "", "Usage: :ssao-samples <u32>\n"},
      {":ssao-samples 4294967296", "", "Usage: :ssao-samples <u32>\n"},
      {":ssao-samples +8", "SetSsaoSamples(8)", ""},
      {":ssao-samples 4294967295", "SetSsaoSamples(4294967295)", ""},
      {":ssgi-half TRUE", "SetSsgiHalf(true)", ""},
      {":ssgi-half 0", "SetSsgiHalf(false)", ""},
      {":ssgi-half yes", "", "Usage: :ssgi-half <on|off>\n"},
      {":ssao-temporal", "QuerySsaoTemporalEnabled", ""},
      {":ssao-temporal on", "SetSsaoTemporalEnabled(true)", ""},
      {":ssao-temporal-alpha 0.2", "SetSsaoTemporalAlpha(0.2)", ""},
      {":ssao-temporal-alpha", "QuerySsaoTemporalAlpha", ""},
      {":ao-temporal-alpha 0.5", "SetAoTemporalAlpha(0.5)", ""},
      {":ao-temporal-alpha", "QuerySsaoTemporalAlpha", ""},
      {":ao-blur off", "SetAoBlur(false)", ""},
      {":ssgi-temporal", "QuerySsgiTemporalEnabled", ""},
      {":ssgi-temporal-alpha x", "", "Usage: :ssgi-temporal-alpha <0..1>\n"},
      {":ssgi-upsigma 2", "SetSsgiUpsampleSigmaDepth(2.0)", ""},
      {":ssgi-upsigma x", "", "Usage: :ssgi-upsample-sigma-depth <float>\n"},
      {":ssgi-normexp x", "", "Usage: :ssgi-upsample-sigma-normal <float>\n"},
      {":ssao-technique gtao", "SetSsaoTechnique(1)", ""},
      {":ssao-technique hbao", "SetSsaoTechnique(0)", ""},
      {":ssao-technique", "QuerySsaoTechnique", ""},
      {":gi-seed 7", "SetGiSeed(7)", ""},
      {":gi-seed", "QueryGiSeed", ""},
      {":gi-seed x", "", "Usage: :gi-seed <u32>\n"},
      {":ssr-weight 0.5 1.0", "SetGiSsrWeight(0.5)", ""},
      {":ssr-max-steps 64", "SetSsrMaxSteps(64)", ""},
      {":ssr-thickness", "QuerySsrThickness", ""},
      {":load-ssr-preset", "LoadSsrPreset", ""},
      {"load-ssr-preset", "LoadSsrPreset", ""},
      {":load-ssr-preset now", "-", ""},
  };
  for (const Case& k : cases) {
    std::string out;
    EXPECT_EQ(texts(parse_gi_command(k.line, out)), k.commands) << k.line;
    EXPECT_EQ(out, k.message) << k.line;
  }
}

// ":gi off" expands to three toggles in ssao, ssgi, ssr order. gtao on also selects technique 1,
// while gtao off only toggles ssao. An unknown effect or state prints a message naming the token
// and yields no command, and a line outside the GI words yields "-".
TEST(GiGrammar, GiCommand) {
  const Case cases[] = {
      {":gi off", "GiToggle(\"ssao\", false); GiToggle(\"ssgi\", false); GiToggle(\"ssr\", false)", ""},
      {":gi status", "GiStatus", ""},
      {":gi", "", "Usage: :gi <ssao|ssgi|ssr|off|status> [on|off]\n"},
      {":gi ssao", "", "Usage: :gi <ssao|ssgi|ssr|off|status> [on|off]\n"},
      {":gi ssao on", "GiToggle(\"ssao\", true)", ""},
      {"gi ssr 0", "GiToggle(\"ssr\", false)", ""},
      {":gix ssgi true", "GiToggle(\"ssgi\", true)", ""},
      {":gi gtao on", "GiToggle(\"ssao\", true); SetSsaoTechnique(1)", ""},
      {":gi gtao off", "GiToggle(\"ssao\", false)", ""},
      {":gi hbao on", "", "Unknown effect 'hbao'\n"},
      {":gi ssao maybe", "", "Unknown state 'maybe', expected on/off\n"},
      {":gi maybe on", "", "Unknown effect 'maybe'\n"},
      {":gi off now", "", "Unknown effect 'off'\n"},
      {":sky on", "-", ""},
  };
  for (const Case& k : cases) {
    std::string out;
    EXPECT_EQ(texts(parse_gi_command(k.line, out)), k.commands) << k.line;
    EXPECT_EQ(out, k.message) << k.line;
  }
}

// Prefixes match ("snapper"). The WxH size takes x or X; a size part that cannot be read (no
// height, no width, beyond u32) leaves a path-only snapshot, and a lone 640x480 is taken as the
// path. viz modes are lowercased while paths keep their case and UTF-8 bytes. ":obj", ":viz" and
// ":hud" with nothing after match without a command or a message, and ":hud yes" reads as off.
TEST(StdinGrammar, SceneAndView) {
  const Case cases[] = {
      {"snapshot", "Snapshot(None)", ""},
      {"snapper", "Snapshot(None)", ""},
      {":snap Out.PNG", "Snapshot(Some(\"Out.PNG\"))", ""},
      {":snapshot shot.png 640x480",
       "SnapshotWithSize { path: \"shot.png\", width: Some(640), height: Some(480) }", ""},
      {":snapshot shot.png 640X480",
       "SnapshotWithSize { path: \"shot.png\", width: Some(640), height: Some(480) }", ""},
      {":snapshot shot.png 640", "Snapshot(Some(\"shot.png\"))", ""},
      {":snapshot shot.png x480", "Snapshot(Some(\"shot.png\"))", ""},
      {":snapshot shot.png 4294967296x1", "Snapshot(Some(\"shot.png\"))", ""},
      {":snapshot 640x480", "Snapshot(Some(\"640x480\"))", ""},
      {":obj", "", ""},
      {":obj Model.OBJ", "LoadObj(\"Model.OBJ\")", ""},
      {":OBJ \xc3\x84pfel.obj", "LoadObj(\"\xc3\x84pfel.obj\")", ""},
      {"gltf a.gltf", "LoadGltf(\"a.gltf\")", ""},
      {":p5", "", "Usage: :p5 <cornell|grid|sweep|ssgi-cornell|ssgi-temporal|ssr-glossy|ssr-thickness|gi-stack>\n"},
      {":p5 foo", "", "Usage: :p5 <cornell|grid|sweep|ssgi-cornell|ssgi-temporal|ssr-glossy|ssr-thickness|gi-stack>\n"},
      {":p5 gi-stack", "CaptureP54GiStack", ""},
      {":viz", "", ""},
      {":viz normal", "SetViz(\"normal\")", ""},
      {":VIZ Banana", "SetViz(\"banana\")", ""},
      {":viz gi", "QueryGiViz", ""},
      {":viz gi ao", "SetGiViz(Ao)", ""},
      {":viz gi x", "", "Unknown :viz gi mode 'x', expected one of none|composite|ao|ssgi|ssr\n"},
      {":viz-depth-max 50", "SetVizDepthMax(50.0)", ""},
      {":viz-depth-max x", "", "Usage: :viz-depth-max <float>\n"},
      {":hud", "", ""},
      {":hud yes", "HudToggle(false)", ""},
      {":oit", "GetOitMode", ""},
      {":oit standard", "SetOitEnabled { enabled: false, mode: \"standard\" }", ""},
      {":oit dualsource", "SetOitEnabled { enabled: true, mode: \"dual_source\" }", ""},
      {":oit weighted", "SetOitEnabled { enabled: true, mode: \"weighted\" }", ""},
      {"hello", "-", ""},
      {"quit", "-", ""},
  };
  for (const Case& k : cases) check_stdin(k);
}

// Unknown brdf names fall back to 4, the same as ggx, and an unknown lit-debug value gives 0. :ibl
// loads Studio.hdr and /env/studio but makes no command from a bare studio. hw selects sky model
// 1. ":sky" and ":fog" alone print usage, but "fog" without a colon or argument does not match,
// and ":fog maybe" reads as off.
TEST(StdinGrammar, LightingSkyFog) {
  const Case cases[] = {
      {":brdf ggx", "SetLitBrdf(4)", ""},
      {":brdf foo", "SetLitBrdf(4)", ""},
      {":brdf lam", "SetLitBrdf(0)", ""},
      {":brdf phong", "SetLitBrdf(1)", ""},
      {":brdf principled", "SetLitBrdf(6)", ""},
      {":brdf", "", ""},
      {":lit-debug smoke", "SetLitDebug(1)", ""},
      {":lit-debug ndf", "SetLitDebug(2)", ""},
      {":lit-debug 3", "SetLitDebug(0)", ""},
      {":lit-sun 2.5", "SetLitSun(2.5)", ""},
      {":lit-ibl", "", ""},
      {":ibl", "", ""},
      {":ibl load", "", ""},
      {":ibl load Studio.HDR", "LoadIbl(\"Studio.HDR\")", ""},
      {":ibl Studio.hdr", "LoadIbl(\"Studio.hdr\")", ""},
      {":ibl /env/studio", "LoadIbl(\"/env/studio\")", ""},
      {":ibl studio", "", ""},
      {":ibl cache", "IblCache(None)", ""},
      {":ibl cache Dir", "IblCache(Some(\"Dir\"))", ""},
      {":ibl res big", "", "Usage: :ibl res <u32>\n"},
      {":ibl res 256", "IblRes(256)", ""},
      {":ibl rotate 90", "IblRotate(90.0)", ""},
      {":ibl intensity 1.5", "IblIntensity(1.5)", ""},
      {":ibl off", "IblToggle(false)", ""},
      {":sky", "", "Usage: :sky <off|on|preetham|hosek-wilkie>\n"},
      {":sky hw", "SkyToggle(true); SkySetModel(1)", ""},
      {":sky preetham", "SkyToggle(true); SkySetModel(0)", ""},
      {":sky purple", "", "Unknown sky mode 'purple', expected off|on|preetham|hosek-wilkie\n"},
      {":skyline on", "-", ""},
      {":sky-turbidity 1e9", "SkySetTurbidity(1000000000.0)", ""},
      {":sky-sun 3", "SkySetSunIntensity(3.0)", ""},
      {":fog", "", "Usage: :fog <on|off>\n"},
      {"fog", "-", ""},
      {":fog maybe", "FogToggle(false)", ""},
      {"fog on", "FogToggle(true)", ""},
      {":fog-preset ultra", "FogPreset(2)", ""},
      {":fog-preset med", "FogPreset(1)", ""},
      {":fog-mode froxel", "SetFogMode(0)", ""},
      {":fog-mode fx", "SetFogMode(1)", ""},
      {":fog-steps 4294967296", "", "Usage: :fog-steps <u32>\n"},
      {":fog-steps 32", "FogSetSteps(32)", ""},
      {":fog-shadow on", "FogSetShadow(true)", ""},
      {":fog-upsigma 0.5", "FogUpsigma(0.5)", ""},
  };
  for (const Case& k : cases) check_stdin(k);
}

TEST(StdinGrammar, BadInputNeverCrashes) {
  // About a million digits (1 << 20 nines) overflow f32, so the line yields no command and only
  // the usage text rather than failing.
  std::string huge = ":ssao-radius " + std::string(1 << 20, '9');
  std::string out;
  EXPECT_EQ(texts(parse_stdin_command(huge, out)), "");
  EXPECT_EQ(out, "Usage: :ssao-radius <float>\n");
  const Case cases[] = {
      {":ssao-radius\xe3\x80\x80" "2", "SetSsaoRadius(2.0)", ""},  // U+3000 separates tokens
      {":gi\xc2\xa0ssao\xc2\xa0on", "GiToggle(\"ssao\", true)", ""},
      {":VIZ \xc4\xb0", "SetViz(\"i\xcc\x87\")", ""},
      {":", "-", ""},
  };
  for (const Case& k : cases) check_stdin(k);
}

// Every command word that takes numbers: how many, the usage text the typed
// grammar prints for a malformed value (null where it does not know the
// word), and whether the start-up grammar knows the word.
struct NumberWord {
  // One word, or a word and sub-command separated by a space, as typed after the colon.
  const char* words;
  size_t count;
  // The text after "Usage: :" in the typed grammar's message; a row with a usage text is also what
  // marks the word as read by the typed grammar.
  const char* usage;
  bool startup;
};
// Aliases such as ssgi-upsigma and ssgi-normexp carry their long form's usage text. fov and size
// are read only at start-up, so their usage is null.
const NumberWord kNumberWords[] = {
    {"gi-seed", 1, "gi-seed <u32>", true},
    {"ao-weight", 1, "ao-weight <float 0..1>", false},
    {"ssgi-weight", 1, "ssgi-weight <float 0..1>", false},
    {"ssr-weight", 1, "ssr-weight <float 0..1>", false},
    {"ssao-radius", 1, "ssao-radius <float>", true},
    {"ssao-intensity", 1, "ssao-intensity <float>", true},
    {"ssao-bias", 1, "ssao-bias <float>", true},
    {"ssao-samples", 1, "ssao-samples <u32>", true},
    {"ssao-directions", 1, "ssao-directions <u32>", true},
    {"ssao-temporal-alpha", 1, "ssao-temporal-alpha <0..1>", true},
    {"ao-temporal-alpha", 1, "ao-temporal-alpha <0..1>", false},
    {"ssao-mul", 1, "ssao-mul <0..1>", false},
    {"ssgi-steps", 1, "ssgi-steps <u32>", true},
    {"ssgi-radius", 1, "ssgi-radius <float>", true},
    {"ssgi-temporal-alpha", 1, "ssgi-temporal-alpha <0..1>", false},
    {"ssgi-upsample-sigma-depth", 1, "ssgi-upsample-sigma-depth <float>", false},
    {"ssgi-upsigma", 1, "ssgi-upsample-sigma-depth <float>", false},
    {"ssgi-upsample-sigma-normal", 1, "ssgi-upsample-sigma-normal <float>", false},
    {"ssgi-normexp", 1, "ssgi-upsample-sigma-normal <float>", false},
    {"ssr-max-steps", 1, "ssr-max-steps <u32>", true},
    {"ssr-thickness", 1, "ssr-thickness <float>", true},
    {"viz-depth-max", 1, "viz-depth-max <float>", false},
    {"lit-sun", 1, "lit-sun <float>", false},
    {"lit-ibl", 1, "lit-ibl <float>", false},
    {"lit-rough", 1, "lit-rough <float>", true},
    {"ibl res", 1, "ibl res <u32>", false},
    {"ibl rotate", 1, "ibl rotate <deg>", false},
    {"ibl intensity", 1, "ibl intensity <f>", false},
    {"sky-turbidity", 1, "sky-turbidity <f>", false},
    {"sky-ground", 1, "sky-ground <f>", false},
    {"sky-exposure", 1, "sky-exposure <f>", false},
    {"sky-sun", 1, "sky-sun <f>", false},
    {"fog-density", 1, "fog-density <f>", false},
    {"fog-g", 1, "fog-g <f>", false},
    {"fog-steps", 1, "fog-steps <u32>", false},
    {"fog-temporal", 1, "fog-temporal <0..0.9>", false},
    {"fog-upsigma", 1, "fog-upsigma <float>", false},
    {"fov", 1, nullptr, true},
    {"size", 2, nullptr, true},
};

// The lower-case word literals of the grammar sources: every keyword and
// sub-command a grammar can match is one of them.
std::set<std::string> grammar_literals() {
  // Reads every file in MERVANE_VIEWER_GRAMMAR_DIR and keeps each quoted token that starts with a
  // lower-case letter and contains only lower-case letters, digits, '_' and '-'. Capitalised
  // strings such as usage messages are therefore not collected.
  std::set<std::string> words;
  for (const auto& entry : std::filesystem::directory_iterator(MERVANE_VIEWER_GRAMMAR_DIR)) {
    std::ifstream file(entry.path());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::regex literal("\"([a-z][a-z0-9_-]*)\"");
    for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m) words.insert((*m)[1]);
  }
  return words;
}

// Whether the commands `parse` makes of ":<words>" followed by `count`
// numbers depend on the numbers' value, read as numbers: the payload differs
// for two values and never shows the token as written (a path or a name
// would), whatever form the command's debug text takes.
template <typename Parse>
bool reads_numbers(Parse parse, const std::string& words, size_t count) {
  // The leading + keeps the token as written ("+7", "+1.5e0") out of a number's debug text (7,
  // 7.0, 1.5), while a path or name argument would echo it verbatim. The two pairs try integer and
  // float spellings.
  const std::pair<std::string, std::string> probes[] = {{" +7", " +9"}, {" +1.5e0", " +2.5e0"}};
  for (const auto& [a, b] : probes) {
    std::string line_a = ":" + words, line_b = line_a;
    for (size_t i = 0; i < count; ++i) line_a += a, line_b += b;
    const std::string got_a = texts(parse(line_a));
    // A word counts only if the two lines parse differently and the first result does not contain
    // its token text.
    if (got_a != texts(parse(line_b)) && got_a.find(a.substr(1)) == std::string::npos) return true;
  }
  return false;
}

// The words (one or two) after which a grammar reads numbers into a command,
// with how many (at most three).
template <typename Parse>
std::map<std::string, size_t> number_words(Parse parse) {
  const std::set<std::string> literals = grammar_literals();
  std::map<std::string, size_t> found;
  auto probe = [&](const std::string& words) {
    // The first count from 1 to 3 that makes the output depend on the values is recorded, so a
    // word that reads two numbers is listed with 2.
    for (size_t count = 1; count <= 3; ++count)
      if (reads_numbers(parse, words, count)) return found.emplace(words, count), true;
    return false;
  };
  // A single word that reads no numbers is retried with every literal as a second word, which is
  // how two-word rows such as "ibl res" are found. This makes the probing quadratic in the number
  // of literals.
  for (const std::string& word : literals)
    if (!probe(word))
      for (const std::string& sub : literals) probe(word + " " + sub);
  // More than 100 literals shows the scan actually read the grammar sources rather than an empty
  // or wrong directory.
  EXPECT_GT(literals.size(), 100u);
  return found;
}

TEST(NumberWords, TheTableListsEveryWordThatTakesANumber) {
  std::map<std::string, size_t> typed, startup;
  // Rows with a usage text form the typed expectation and rows flagged startup form the start-up
  // one, so a word known to only one grammar appears in only one map.
  for (const NumberWord& w : kNumberWords) {
    if (w.usage) typed.emplace(w.words, w.count);
    if (w.startup) startup.emplace(w.words, w.count);
  }
  // The maps must match exactly. A number word added to a grammar without a table row fails here,
  // as does a row whose word no longer reads numbers.
  EXPECT_EQ(number_words([](const std::string& line) {
              std::string out;
              return parse_stdin_command(line, out);
            }),
            typed);
  EXPECT_EQ(number_words([](const std::string& line) { return parse_initial_command(line); }), startup);
}

// A value not finite as a 32-bit float is malformed in both grammars: the
// typed line prints its usage and yields no command, the start-up string
// yields none.
TEST(NumberWords, ValuesNotFiniteAsF32AreMalformed) {
  // NaN spellings, infinities, and finite decimals outside the f32 range.
  const char* values[] = {"nan", "-nan", "NaN", "inf", "-inf", "+infinity", "1e39", "-3.5e38", "1e99999"};
  for (const NumberWord& w : kNumberWords) {
    for (const char* value : values) {
      for (size_t at = 0; at < w.count; ++at) {  // the value in each place, 64 in the others
        std::string line = std::string(":") + w.words;
        for (size_t i = 0; i < w.count; ++i) line += i == at ? std::string(" ") + value : std::string(" 64");
        // The expected message is built from the row's usage text, so that text must match what
        // the typed grammar prints word for word.
        if (w.usage) check_stdin({line.c_str(), "", (std::string("Usage: :") + w.usage + "\n").c_str()});
        if (w.startup) {
          // The start-up grammar has no message channel, so a malformed value means the whole line
          // matches nothing.
          EXPECT_EQ(texts(parse_initial_command(line)), "-") << line;
        }
      }
    }
  }
  // The largest finite f32 and values that round to it or to zero stay numbers.
  check_stdin({":sky-ground 3.4028235e38", "SkySetGround(3.4028235e38)", ""});
  check_stdin({":ibl rotate -1e-50", "IblRotate(-0.0)", ""});
  EXPECT_EQ(texts(parse_initial_command(":fov 1e-50")), "SetFov(0.0)");
}

// Unlike the typed grammar, a failure here is always "-". ":gi status", ":sky on" and ":quit" have
// no start-up rule. ":snap" does not match while ":fovx" does, and gi-seed rejects a minus sign.
// yes reads as false for ":gi ssgi" and ":ssao-blur", but ":ssao-temporal maybe" matches nothing.
// Extra snapshot tokens are dropped.
TEST(InitialGrammar, Keywords) {
  struct {
    const char* line;
    const char* commands;
  } cases[] = {
      {":fov 60", "SetFov(60.0)"},
      {"fov 60", "SetFov(60.0)"},
      {"fov60", "-"},
      {":fovx 30", "SetFov(30.0)"},
      {":size 640", "-"},
      {":size 640 x", "-"},
      {":size 640 480", "SetSize(640, 480)"},
      {":gi off", "GiToggle(\"ssao\", false); GiToggle(\"ssgi\", false); GiToggle(\"ssr\", false)"},
      {":gi ssgi yes", "GiToggle(\"ssgi\", false)"},
      {":gi gtao on", "GiToggle(\"ssao\", true); SetSsaoTechnique(1)"},
      {":gi gtao off", "GiToggle(\"ssao\", false)"},
      {":gi hbao on", "-"},
      {":gi status", "-"},
      {":gi-seed 7", "SetGiSeed(7)"},
      {":gi-seed +7", "SetGiSeed(7)"},
      {":gi-seed -7", "-"},
      {":ssao-temporal on", "SetSsaoTemporalEnabled(true)"},
      {":ssao-temporal maybe", "-"},
      {":ssao-temporal", "-"},
      {":ssao-temporal-alpha 0.3", "SetSsaoTemporalAlpha(0.3)"},
      {":ssao-blur yes", "SetAoBlur(false)"},
      {":ssao-radius", "-"},
      {":ssao-radius x", "-"},
      {":load-ssr-preset", "LoadSsrPreset"},
      {":load-ssr-preset now", "-"},
      {":viz gi", "QueryGiViz"},
      {":viz gi ssr", "SetGiViz(Ssr)"},
      {":viz gi bogus", "-"},
      {":viz lit", "SetViz(\"lit\")"},
      {":snapshot", "Snapshot(None)"},
      {":snapshot Shot.png extra", "Snapshot(Some(\"Shot.png\"))"},
      {":snap a.png", "-"},
      {":brdf ggx", "SetLitBrdf(4)"},
      {":brdf whatever", "SetLitBrdf(4)"},
      {":brdf", "-"},
      {":obj Model.OBJ", "LoadObj(\"Model.OBJ\")"},
      {":terrain Dem.tif", "LoadTerrain(\"Dem.tif\")"},
      {":p5 grid", "CaptureP51Grid"},
      {":p5 nope", "-"},
      {":lit-debug rough", "SetLitDebug(1)"},
      {":sky on", "-"},
      {":quit", "-"},
  };
  for (const auto& k : cases) EXPECT_EQ(texts(parse_initial_command(k.line)), k.commands) << k.line;
}

}  // namespace
}  // namespace mervane::viewer

namespace mervane::viewer {
namespace {

// Ready commands pass through as given, and text lines are trimmed with the command word matched
// regardless of case. The whitespace-only line and ":quit" contribute nothing. Output follows
// entry order, with ":GI off" expanding to its three toggles in place.
TEST(StartupCommands, ReadyCommandsAndTextLinesInOrder) {
  std::vector<StartupEntry> entries = {ViewerCmd{cmd::LoadObj{"A.obj"}}, std::string("  :GI off  "),
                                       std::string(" \t"), std::string(":quit"), std::string(":Fov 60"),
                                       std::string(":snapshot Out.PNG")};
  std::string joined;
  for (const ViewerCmd& c : startup_commands(entries)) joined += debug_text(c) + "; ";
  EXPECT_EQ(joined,
            "LoadObj(\"A.obj\"); GiToggle(\"ssao\", false); GiToggle(\"ssgi\", false); GiToggle(\"ssr\", false); "
            "SetFov(60.0); Snapshot(Some(\"Out.PNG\")); ");
}

}  // namespace
}  // namespace mervane::viewer
