#pragma once
// Lexical layer of the viewer command grammars: keyword forms, tokens and
// value syntaxes. Keywords and words are matched in lower case; path tokens
// keep the case the user typed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer::grammar {

using Commands = std::vector<ViewerCmd>;
// No match (absent) or a command list, possibly empty.
using Parsed = std::optional<Commands>;

struct CommandLine {
  std::string lower;                // trimmed and lower-cased
  std::vector<std::string_view> words;  // tokens of `lower`
  std::vector<std::string_view> typed;  // tokens of the line as typed

  // Token i as typed (for paths); the lower-case token when lower-casing
  // changed the token count.
  std::string typed_word(size_t i) const;
};
// `line` is trimmed of white space (any case); the result refers to `line`.
CommandLine make_command_line(std::string_view line);

// ":K..." (anything may follow K).
bool colon_form(std::string_view line, std::string_view keyword);
// ":K" or "K " followed by the end of the line or white space.
bool colon_form_spaced(std::string_view line, std::string_view keyword);
// "K " (plain form; a bare K is not recognised).
bool plain_form(std::string_view line, std::string_view keyword);
inline bool keyword_form(std::string_view line, std::string_view keyword) {
  return colon_form(line, keyword) || plain_form(line, keyword);
}

// Optional sign, digits, optional fraction and exponent; the whole token.
// Only values finite as a 32-bit float: inf, infinity, nan and values beyond
// the f32 range are malformed; one too small for it reads as a signed zero.
std::optional<float> parse_f32(std::string_view token);
// Optional "+", decimal digits, at most 4294967295.
std::optional<uint32_t> parse_u32(std::string_view token);
// "1"/"on"/"true" on, "0"/"off"/"false" off, anything else malformed.
std::optional<bool> parse_switch(std::string_view token);
// "1"/"on"/"true" on, anything else off.
bool loose_switch(std::string_view token);

}  // namespace mervane::viewer::grammar
