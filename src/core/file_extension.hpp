#pragma once
// The extension check of the image savers: the last component of the path
// (separators "/" and "\") must end in ".<expected>", ignoring ASCII case.
// A path without a last component, a last component "..", a component
// without a dot or whose only dot is its first character (".png") passes.
#include <optional>
#include <string>
#include <string_view>

namespace mervane {

// The extension found when it is not the expected one ("" for "out."),
// nullopt when the check passes.
std::optional<std::string> extension_mismatch(std::string_view path, std::string_view expected);

// The extension of the path's last component (text after its last dot, the
// dot not being the component's first character), if it has one.
std::optional<std::string_view> file_extension(std::string_view path);

// True when the path has an extension equal to `expected`, ignoring ASCII case.
bool has_extension(std::string_view path, std::string_view expected);

}  // namespace mervane
