#pragma once
// Joining embedded WGSL sources into one module. A line whose first non-blank
// characters are "#include" names a dependency. `assemble` puts the source it
// names, as "#include \"file.wgsl\"" relative to the including source's folder
// ("../" steps up), in the line's place, once per module; any other include
// line is dropped.
//
//   std::string wgsl = shaders::assemble("terrain/raster.full.wgsl");
//   auto module = cache.shader_module({"label", wgsl});
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace mervane::shaders {

// `text` without the lines whose first non-blank characters are "#include";
// the other lines keep their order and line feeds.
std::string strip_include_lines(std::string_view text);

// The embedded source `name` with its include lines resolved: a source not in
// `joined` takes the line's place (without its last line feed, so the line's
// own one follows it) and is added to `joined`; a source already there is
// dropped with its line. A name with no embedded source leaves the line as
// it is, so the module fails to compile and shows it.
std::string assemble(std::string_view name, std::set<std::string, std::less<>>& joined);

// One module from `name` alone.
std::string assemble(std::string_view name);

}  // namespace mervane::shaders
