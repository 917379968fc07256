/*
 * Expands or strips include lines in embedded WGSL sources. One line walker splits text on line
 * feeds, keeps ordinary lines, and hands each include line to a callback that returns replacement
 * text or nothing. strip_include_lines passes a callback that always returns nothing. assemble
 * resolves the quoted name against the including source's folder and assembles that source
 * recursively. The `joined` set is shared by the whole recursion, so each source is inlined at
 * most once and include cycles stop.
 */
#include "shaders/assembly.hpp"

#include <optional>

#include "shaders/registry.hpp"

namespace mervane::shaders {
namespace {

bool is_include_line(std::string_view line) {
  // Leading blanks are skipped, so an indented "#include" still counts; an all-blank line gives
  // npos and is kept.
  const size_t start = line.find_first_not_of(" \t\r\v\f");
  return start != std::string_view::npos && line.substr(start).starts_with("#include");
}

// `text` with each include line replaced by `resolve(line)`, or dropped with
// its line feed when that gives nothing.
template <class Resolve>
std::string replace_include_lines(std::string_view text, Resolve&& resolve) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  // The separator goes before every line but the first, so a trailing feed in `text` becomes a
  // final empty line and survives: "a\n" gives lines "a" and "", which rebuild to "a\n".
  auto put = [&](std::string_view line) {
    if (!first) out += '\n';
    out += line;
    first = false;
  };
  while (true) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!is_include_line(line)) {
      put(line);
    } else if (const std::optional<std::string> in_place = resolve(line)) {
      put(*in_place);
    }
    // The test comes after the line is handled, so the last line is processed whether or not it
    // ends in a feed.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The quoted name of an include line, empty when it has none.
std::string_view quoted_name(std::string_view line) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return {};
  const size_t close = line.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

// `relative` read from the folder of `from`, with "../" stepping up.
std::string resolve_name(std::string_view from, std::string_view relative) {
  const size_t slash = from.rfind('/');
  std::string folder(slash == std::string_view::npos ? std::string_view{} : from.substr(0, slash));
  // Each "../" trims one folder; at the top the folder empties. For example, from
  // "terrain/raster.full.wgsl", "../common/x.wgsl" gives "common/x.wgsl".
  while (relative.starts_with("../")) {
    relative.remove_prefix(3);
    const size_t up = folder.rfind('/');
    folder.erase(up == std::string::npos ? 0 : up);
  }
  return folder.empty() ? std::string(relative) : folder + "/" + std::string(relative);
}

}  // namespace

std::string strip_include_lines(std::string_view text) {
  return replace_include_lines(text, [](std::string_view) { return std::optional<std::string>(); });
}

std::string assemble(std::string_view name, std::set<std::string, std::less<>>& joined) {
  // The name is recorded before its own includes are walked, so a source that reaches itself again
  // finds itself in `joined` and that line is dropped.
  joined.emplace(name);
  return replace_include_lines(source(name), [&](std::string_view line) -> std::optional<std::string> {
    const std::string_view quoted = quoted_name(line);
    if (quoted.empty()) return std::nullopt;
    const std::string target = resolve_name(name, quoted);
    if (joined.contains(target)) return std::nullopt;
    if (source(target).empty()) return std::string(line);
    std::string text = assemble(target, joined);
    // put adds the feed that separates this text from the next line, so a trailing one here would
    // leave an empty line.
    if (text.ends_with('\n')) text.pop_back();
    return text;
  });
}

std::string assemble(std::string_view name) {
  // A fresh set per module, so sources inlined in one module are inlined again in the next.
  std::set<std::string, std::less<>> joined;
  return assemble(name, joined);
}

}  // namespace mervane::shaders
