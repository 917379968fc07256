// TerrainSpike: loader, mosaic, page-table and streaming methods.
#include <array>
#include <string>

#include "gpu/fork_guard.hpp"
#include "py/terrain/spike_object.hpp"
#include "terrain/spike/streaming.hpp"

namespace mervane::py {
namespace {

using TileTuple = std::array<uint64_t, 3>;

// Turns a failed Result into a RuntimeError with its text; on success it does nothing, so the
// enable methods go on to return None.
void check_ok(const Result<void, std::string>& ok) {
  if (!ok) raise_runtime_error(ok.error());
}

// Reads arguments by position with a running index, so the heights flag moves the policy. With
// heights the order is tile_resolution, max_in_flight, pool_size, template, scale, offset, policy,
// so the policy is at index 6. Without heights, scale and offset are skipped and the policy sits
// at index 4, matching the two signatures registered below. Each None takes its default: 64, 32,
// 4, no template, scale 1, offset 0, "coarse".
terrain::LoaderRequest loader_request(const Args& a, bool heights) {
  terrain::LoaderRequest r;
  size_t i = 0;
  r.tile_resolution = opt_arg<uint32_t>(a[i++], 64);
  r.max_in_flight = opt_arg<uint64_t>(a[i++], 32);
  r.pool_size = opt_arg<uint64_t>(a[i++], 4);
  // None reaches the request as an empty optional, not as a default string.
  r.path_template = arg_or<std::optional<std::string>>(a[i++], std::nullopt);
  // Only the height loader reads scale and offset, through finite_arg_or. With both None, a raw
  // height of 10 stays 10 (10 * 1 + 0); with scale 2 and offset -5 it becomes 15.
  if (heights) {
    // Every height a tile gives becomes raw * scale + offset.
    r.scale = finite_arg_or<std::optional<float>>(a[i++], std::nullopt).value_or(1.0f);
    r.offset = finite_arg_or<std::optional<float>>(a[i++], std::nullopt).value_or(0.0f);
  }
  // This is the coalesce_policy parameter of both signatures.
  r.policy = opt_arg<std::string>(a[i++], "coarse");
  return r;
}

// The request is parsed before the mutable borrow is taken, so a bad argument ends the call before
// the object is borrowed.
PyObject* enable_async_loader(PyObject* self, const Args& a) {
  const terrain::LoaderRequest r = loader_request(a, true);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  check_ok(terrain::enable_height_loader(*me->native, r));
  Py_RETURN_NONE;
}

// Follows the same path as enable_async_loader, without scale and offset.
PyObject* enable_async_overlay_loader(PyObject* self, const Args& a) {
  const terrain::LoaderRequest r = loader_request(a, false);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  check_ok(terrain::enable_overlay_loader(*me->native, r));
  Py_RETURN_NONE;
}

// Returns in_flight, max_in_flight and pool_size, in that order. A null loader, as before the
// matching enable call, gives the fields of a default-constructed LoaderStats rather than an
// error.
template <class Loader>
PyObject* stats_of(const Loader* loader) {
  // The fork check runs before the loader is looked at, so it applies even when no loader exists.
  gpu::check_not_forked();
  const terrain::LoaderStats st = loader ? loader->stats() : terrain::LoaderStats{};
  return to_py(std::array<uint64_t, 3>{st.in_flight, st.max_in_flight, st.pool_size});
}

// Returns the loader's counters whole, or a default-constructed LoaderCounters when the loader is
// null.
template <class Loader>
PyObject* counters_of(const Loader* loader) {
  gpu::check_not_forked();
  return to_py(loader ? loader->counters() : terrain::LoaderCounters{});
}

// Reads through a shared borrow rather than borrow_mut. The height_loader pointer is passed as it
// is and may be null.
PyObject* debug_async_loader_stats(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* { return stats_of(borrow<TerrainSpikeObject>(self)->native->height_loader.get()); });
}

PyObject* debug_async_loader_counters(PyObject* self, PyObject*) {
  return guard(
      [&]() -> PyObject* { return counters_of(borrow<TerrainSpikeObject>(self)->native->height_loader.get()); });
}

PyObject* debug_async_overlay_loader_stats(PyObject* self, PyObject*) {
  return guard(
      [&]() -> PyObject* { return stats_of(borrow<TerrainSpikeObject>(self)->native->overlay_loader.get()); });
}

PyObject* debug_async_overlay_loader_counters(PyObject* self, PyObject*) {
  return guard(
      [&]() -> PyObject* { return counters_of(borrow<TerrainSpikeObject>(self)->native->overlay_loader.get()); });
}

// tile_px, tiles_x and tiles_y are required. A None fixed_lod is passed on as an empty optional,
// and filter_linear defaults to true.
PyObject* enable_height_mosaic(PyObject* self, const Args& a) {
  const uint32_t tile_px = arg<uint32_t>(a[0]), tiles_x = arg<uint32_t>(a[1]), tiles_y = arg<uint32_t>(a[2]);
  const std::optional<uint32_t> fixed_lod = arg_or<std::optional<uint32_t>>(a[3], std::nullopt);
  const bool filter_linear = arg_or<bool>(a[4], true);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  check_ok(terrain::enable_height_mosaic(*me->native, tile_px, tiles_x, tiles_y, fixed_lod, filter_linear));
  Py_RETURN_NONE;
}

// Takes the same three sizes as the height mosaic, with srgb in place of fixed_lod; both flags
// default to true.
PyObject* enable_overlay_mosaic(PyObject* self, const Args& a) {
  const uint32_t tile_px = arg<uint32_t>(a[0]), tiles_x = arg<uint32_t>(a[1]), tiles_y = arg<uint32_t>(a[2]);
  const bool srgb = arg_or<bool>(a[3], true), filter_linear = arg_or<bool>(a[4], true);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  check_ok(terrain::enable_overlay_mosaic(*me->native, tile_px, tiles_x, tiles_y, srgb, filter_linear));
  Py_RETURN_NONE;
}

PyObject* enable_page_table(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
    check_ok(terrain::enable_page_table(*me->native));
    Py_RETURN_NONE;
  });
}

// The order is camera_pos, camera_dir, lod, fov_deg, aspect, near, far, max_uploads, as in
// kStreamSignature. The last five default to 45, 1, 0.1, 1000 and 8.
terrain::StreamRequest stream_request(const Args& a) {
  const auto pos = arg<std::array<float, 3>>(a[0]);
  const auto dir = arg<std::array<float, 3>>(a[1]);
  terrain::StreamRequest r;
  r.lod = arg<uint32_t>(a[2]);
  // opt_arg deduces its type from the fallback, so these float literals make each of the four
  // parameters a float.
  r.camera = terrain::make_tile_camera(pos, dir, opt_arg(a[3], 45.0f), opt_arg(a[4], 1.0f), opt_arg(a[5], 0.1f),
                                       opt_arg(a[6], 1000.0f));
  r.max_uploads = opt_arg<uint64_t>(a[7], 8);
  return r;
}

// A failed stream becomes a RuntimeError. Otherwise each TileId becomes a (lod, x, y) triple of
// uint64, in the order the stream call returned them.
PyObject* tile_list(Result<std::vector<terrain::TileId>, std::string> tiles) {
  if (!tiles) raise_runtime_error(tiles.error());
  std::vector<TileTuple> out;
  out.reserve(tiles->size());
  for (const terrain::TileId& t : *tiles) out.push_back({t.lod, t.x, t.y});
  return to_py(out);
}

PyObject* stream_tiles_to_height_mosaic_at_lod(PyObject* self, const Args& a) {
  const terrain::StreamRequest r = stream_request(a);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  return tile_list(terrain::stream_height_tiles(*me->native, r));
}

PyObject* stream_tiles_to_overlay_mosaic_at_lod(PyObject* self, const Args& a) {
  const terrain::StreamRequest r = stream_request(a);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  return tile_list(terrain::stream_overlay_tiles(*me->native, r));
}

// This signature is shared because both stream methods read their arguments through
// stream_request.
constexpr const char* kStreamSignature =
    "($self, camera_pos, camera_dir, lod, fov_deg=45.0, aspect=1.0, near=0.1, far=1000.0, max_uploads=8)";

}  // namespace

// Entries that take Args are registered by method<> with a qualified name and a signature in
// parentheses. No-argument entries give the bare name and a "name($self)\n--\n\n" docstring, the
// form CPython reads as a text signature. Each signature lists parameters in the order its
// function reads them, which is why the overlay loader's signature has no scale or offset.
std::vector<PyMethodDef> spike_streaming_methods() {
  return {
      method<enable_async_loader>("TerrainSpike.enable_async_loader",
                                  "($self, tile_resolution=64, max_in_flight=32, pool_size=4, template=None, "
                                  "scale=None, offset=None, coalesce_policy='coarse')"),
      method<enable_async_overlay_loader>("TerrainSpike.enable_async_overlay_loader",
                                          "($self, tile_resolution=64, max_in_flight=32, pool_size=4, "
                                          "template=None, coalesce_policy='coarse')"),
      method_noargs("debug_async_loader_stats", debug_async_loader_stats, "debug_async_loader_stats($self)\n--\n\n"),
      method_noargs("debug_async_loader_counters", debug_async_loader_counters,
                    "debug_async_loader_counters($self)\n--\n\n"),
      method_noargs("debug_async_overlay_loader_stats", debug_async_overlay_loader_stats,
                    "debug_async_overlay_loader_stats($self)\n--\n\n"),
      method_noargs("debug_async_overlay_loader_counters", debug_async_overlay_loader_counters,
                    "debug_async_overlay_loader_counters($self)\n--\n\n"),
      method<enable_height_mosaic>("TerrainSpike.enable_height_mosaic",
                                   "($self, tile_px, tiles_x, tiles_y, fixed_lod=None, filter_linear=True)"),
      method<enable_overlay_mosaic>("TerrainSpike.enable_overlay_mosaic",
                                    "($self, tile_px, tiles_x, tiles_y, srgb=True, filter_linear=True)"),
      method_noargs("enable_page_table", enable_page_table, "enable_page_table($self)\n--\n\n"),
      method<stream_tiles_to_height_mosaic_at_lod>("TerrainSpike.stream_tiles_to_height_mosaic_at_lod",
                                                   kStreamSignature),
      method<stream_tiles_to_overlay_mosaic_at_lod>("TerrainSpike.stream_tiles_to_overlay_mosaic_at_lod",
                                                    kStreamSignature),
  };
}

}  // namespace mervane::py
