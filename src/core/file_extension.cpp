/*
 * Finds the extension of a path's last meaningful component and compares it with an expected one,
 * ignoring ASCII case. The mismatch check and the presence check both build on file_extension.
 */
#include "core/file_extension.hpp"

#include <algorithm>

namespace mervane {
namespace {

bool equal_ascii_ci(std::string_view a, std::string_view b) {
  // Only A-Z are folded, so bytes outside that range must match exactly.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The last normal component: empty and "." components are skipped.
std::optional<std::string_view> last_component(std::string_view path) {
  std::optional<std::string_view> last;
  size_t i = 0;
  // Using <= lets a trailing separator produce an empty final part, which is skipped;
  // "out/img.png/" still gives "img.png".
  while (i <= path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") last = part;
    i = j + 1;
  }
  return last;
}

}  // namespace

std::optional<std::string_view> file_extension(std::string_view path) {
  std::optional<std::string_view> name = last_component(path);
  if (!name || *name == "..") return std::nullopt;
  size_t dot = name->rfind('.');
  // A dot at index 0 marks a name such as ".png", which counts as having no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A trailing dot gives an empty extension: "out." yields "".
  return name->substr(dot + 1);
}

std::optional<std::string> extension_mismatch(std::string_view path, std::string_view expected) {
  std::optional<std::string_view> ext = file_extension(path);
  if (!ext || equal_ascii_ci(*ext, expected)) return std::nullopt;
  return std::string(*ext);
}

bool has_extension(std::string_view path, std::string_view expected) {
  std::optional<std::string_view> ext = file_extension(path);
  return ext && equal_ascii_ci(*ext, expected);
}

}  // namespace mervane
