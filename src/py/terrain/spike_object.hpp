#pragma once
// The Python object of TerrainSpike, shared by its binding files.
#include <memory>
#include <optional>
#include <vector>

#include "py/class.hpp"
#include "terrain/spike/spike.hpp"

namespace mervane::py {

// The native record is neither movable nor copyable: the object holds it.
struct TerrainSpikeObject {
  std::unique_ptr<terrain::TerrainSpike> native;
};

template <>
struct ClassDef<TerrainSpikeObject> {
  static constexpr const char* name = "TerrainSpike";
  static void define(ClassSpec& c);
};

// A parameter whose None means its default.
template <class T>
T opt_arg(Arg x, T fallback) {
  return arg_or<std::optional<T>>(x, std::nullopt).value_or(fallback);
}

// Loaders, mosaics, the page table and the streaming calls.
std::vector<PyMethodDef> spike_streaming_methods();

}  // namespace mervane::py
