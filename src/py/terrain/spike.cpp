// TerrainSpike: the tiled terrain renderer, thin over terrain/spike.
#include "terrain/spike/spike.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "py/class.hpp"
#include "py/numpy.hpp"
#include "py/session/memory.hpp"
#include "py/terrain/spike_object.hpp"
#include "terrain/analysis/contours.hpp"
#include "terrain/analysis/slope_aspect.hpp"
#include "terrain/spike/streaming.hpp"
#include "terrain/tiling/lod.hpp"
#include "terrain/tiling/tiling_system.hpp"
#include "util/finite.hpp"

namespace mervane::py {

namespace {

// Width and height are required. grid falls back to kSpikeDefaultGrid and colormap to "viridis". A
// creation failure becomes a RuntimeError with the native message.
TerrainSpikeObject make_terrain_spike(const Args& a) {
  terrain::SpikeRequest r;
  r.width = arg<uint32_t>(a[0]);
  r.height = arg<uint32_t>(a[1]);
  r.grid = opt_arg(a[2], terrain::kSpikeDefaultGrid);
  r.colormap = opt_arg<std::string>(a[3], "viridis");
  auto made = terrain::create_terrain_spike(r);
  if (!made) raise_runtime_error(made.error());
  return TerrainSpikeObject{std::move(made).value()};
}

// Each setter copies the current uniforms, changes its own fields and applies the result, so all
// other uniform fields keep their current values.
void apply(terrain::TerrainSpike& s, const terrain::SpikeUniforms& next) {
  if (auto ok = terrain::apply_uniforms(s, next); !ok) raise_runtime_error(ok.error().message);
}

// The path is converted before the object is borrowed mutably for the render.
PyObject* render_png(PyObject* self, const Args& a) {
  const std::string path = arg<std::string>(a[0]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  if (auto ok = terrain::render_png(*me->native, path); !ok) raise_runtime_error(ok.error());
  Py_RETURN_NONE;
}

PyObject* set_lod_morph(PyObject* self, const Args& a) {
  const float morph = arg<float>(a[0]);
  const std::optional<float> coarse = arg_or<std::optional<float>>(a[1], std::nullopt);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  terrain::SpikeUniforms next = me->native->uniforms;
  // The morph is clamped into [0, 1] via clamp_or_low rather than refused.
  next.lod_morph = clamp_or_low(morph, 0.0f, 1.0f);
  if (coarse) {
    // NaN and infinity fail isfinite; 0.5 fails the lower bound. Either way the uniforms are left
    // untouched.
    if (!std::isfinite(*coarse) || *coarse < 1.0f) raise_value_error("coarse_factor must be finite and >= 1.0");
    next.coarse_factor = *coarse;
  }
  apply(*me->native, next);
  Py_RETURN_NONE;
}

PyObject* set_skirt_depth(PyObject* self, const Args& a) {
  const float depth = arg<float>(a[0]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  // Negative depths and NaN are refused before any uniform is changed; 0 is allowed.
  if (!std::isfinite(depth) || depth < 0.0f) raise_value_error("skirt depth must be finite and >= 0");
  terrain::SpikeUniforms next = me->native->uniforms;
  next.skirt_depth = depth;
  apply(*me->native, next);
  Py_RETURN_NONE;
}

PyObject* set_skirt_mask(PyObject* self, const Args& a) {
  const uint32_t mask = arg<uint32_t>(a[0]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  terrain::SpikeUniforms next = me->native->uniforms;
  // Only the low four bits are kept: a mask of 19 (binary 10011) becomes 3.
  next.skirt_mask = mask & 15u;
  apply(*me->native, next);
  Py_RETURN_NONE;
}

PyObject* set_skirt_edges(PyObject* self, const Args& a) {
  const bool left = arg<bool>(a[0]), right = arg<bool>(a[1]), bottom = arg<bool>(a[2]), top = arg<bool>(a[3]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  terrain::SpikeUniforms next = me->native->uniforms;
  // Bit 0 is left, 1 right, 2 bottom, 3 top. left and top give 1 | 8 = 9, the same value
  // set_skirt_mask(9) would store.
  next.skirt_mask = uint32_t(left) | uint32_t(right) << 1 | uint32_t(bottom) << 2 | uint32_t(top) << 3;
  apply(*me->native, next);
  Py_RETURN_NONE;
}

Vec3 vec3_arg(Arg a) {
  const auto v = arg<std::array<float, 3>>(a);
  return {v[0], v[1], v[2]};
}

// All six arguments are converted before the borrow; any refusal from the native camera setup is
// raised as a RuntimeError.
PyObject* set_camera_look_at(PyObject* self, const Args& a) {
  const Vec3 eye = vec3_arg(a[0]), target = vec3_arg(a[1]), up = vec3_arg(a[2]);
  const float fovy = arg<float>(a[3]), znear = arg<float>(a[4]), zfar = arg<float>(a[5]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  if (auto ok = terrain::set_camera_look_at(*me->native, eye, target, up, fovy, znear, zfar); !ok)
    raise_runtime_error(ok.error());
  Py_RETURN_NONE;
}

PyObject* debug_lut_format(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
    return to_py(me->native->lut_format);
  });
}

PyObject* debug_uniforms_f32(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
    // Guarantees the globals struct is exactly 44 floats, so reading 44 floats from its address
    // stays inside it.
    static_assert(sizeof(terrain::Globals) == 44 * sizeof(float));
    return make_array<float>({44}, reinterpret_cast<const float*>(&me->native->globals));
  });
}

// self is borrowed but not read; the dictionary comes from memory_metrics_dict alone.
PyObject* get_memory_metrics(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
    return memory_metrics_dict();
  });
}

// A C-contiguous height slice of exactly width x height samples.
std::span<const float> height_grid(const ArrayIn<float>& heights, uint32_t width, uint32_t height) {
  // The span below views the array's memory directly, so a strided array is refused rather than
  // copied.
  if (!heights.c_contiguous()) raise_runtime_error("Heights array must be C-contiguous. Use np.ascontiguousarray().");
  const uint64_t count = uint64_t(width) * height;  // 64-bit: a wrapped product could pass a short array
  if (uint64_t(heights.size()) != count)
    raise_runtime_error("Heights array length " + std::to_string(heights.size()) + " does not match dimensions " +
                        std::to_string(width) + "x" + std::to_string(height) + "=" + std::to_string(count));
  // Example: width 4, height 3 needs exactly 12 samples; 11 or 13 are refused with the counts in
  // the message.
  return {heights.data(), size_t(count)};
}

// heights must be 1-D, C-contiguous and exactly width x height long. Slope and aspect get one
// value per sample and are returned as a (slope, aspect) tuple of two 1-D arrays of that length.
PyObject* slope_aspect_compute(PyObject* self, const Args& a) {
  ArrayIn<float> heights = read_array_nd<float>(a[0].object, 1, a[0].name);
  const uint32_t width = arg<uint32_t>(a[1]), height = arg<uint32_t>(a[2]);
  const float dx = opt_arg(a[3], 1.0f), dy = opt_arg(a[4], 1.0f);
  Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
  const std::span<const float> grid = height_grid(heights, width, height);
  std::vector<float> slope(grid.size()), aspect(grid.size());
  if (auto done = terrain::compute_slope_aspect_into(grid, width, height, dx, dy, slope, aspect); !done)
    raise_runtime_error(done.error());
  const npy_intp n = static_cast<npy_intp>(grid.size());
  PyRef s = check(adopt_vector(std::move(slope), {n}));
  PyRef t = check(adopt_vector(std::move(aspect), {n}));
  return check(PyTuple_Pack(2, s.get(), t.get())).release();
}

PyObject* contour_extract(PyObject* self, const Args& a) {
  ArrayIn<float> heights = read_array_nd<float>(a[0].object, 1, a[0].name);
  const uint32_t width = arg<uint32_t>(a[1]), height = arg<uint32_t>(a[2]);
  const float dx = opt_arg(a[3], 1.0f), dy = opt_arg(a[4], 1.0f);
  const std::vector<float> levels = arg<std::vector<float>>(a[5]);
  Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
  // The grid is validated before the levels, so a shape error is reported even when levels is
  // empty.
  const std::span<const float> grid = height_grid(heights, width, height);
  if (levels.empty()) raise_runtime_error("At least one contour level must be specified");
  auto pieces = terrain::extract_contours(grid, width, height, dx, dy, levels);
  if (!pieces) raise_runtime_error(pieces.error());
  // Tens of thousands of pieces: the keys are made once and every piece of a
  // level shares that level's float.
  const uint64_t n = pieces.value().size();
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(n)));
  PyRef level_key = check(PyUnicode_InternFromString("level"));
  PyRef points_key = check(PyUnicode_InternFromString("points"));
  PyRef level;
  float level_value = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const terrain::ContourPiece& piece = pieces.value()[i];
    // Levels are compared bit for bit. Consecutive pieces with the same level reuse one float
    // object, while 0.0 and -0.0 get separate objects.
    if (!level || std::memcmp(&piece.level, &level_value, sizeof(float)) != 0) {
      level = check(PyFloat_FromDouble(double(piece.level)));
      level_value = piece.level;
    }
    PyRef item = check(PyDict_New());
    // Each piece yields a 2x2 array read from four consecutive floats starting at its first point.
    PyRef points = check(make_array<float>({2, 2}, piece.points[0].data()));
    if (PyDict_SetItem(item.get(), level_key.get(), level.get()) < 0 ||
        PyDict_SetItem(item.get(), points_key.get(), points.get()) < 0)
      throw PyErrorSet{};
    // PyList_SET_ITEM takes over the dict's reference, hence release.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  PyRef out = check(PyDict_New());
  dict_set(out.get(), "polyline_count", n);
  // Each piece contributes two points, so 3 pieces report total_points 6.
  dict_set(out.get(), "total_points", 2 * n);
  if (PyDict_SetItemString(out.get(), "polylines", list.get()) < 0) throw PyErrorSet{};
  return out.release();
}

// Only the number of full-resolution tiles and the LOD of each lod_tiles entry are passed on;
// every x and y is ignored. base defaults to 1000 triangles per tile.
PyObject* calculate_triangle_reduction(PyObject* self, const Args& a) {
  using Tile = std::array<uint32_t, 3>;  // (lod, x, y)
  const std::vector<Tile> full = arg<std::vector<Tile>>(a[0]);
  const std::vector<Tile> lod_tiles = arg<std::vector<Tile>>(a[1]);
  const uint32_t base = opt_arg(a[2], 1000u);
  Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
  std::vector<uint32_t> levels;
  levels.reserve(lod_tiles.size());
  for (const Tile& t : lod_tiles) levels.push_back(t[0]);
  return to_py(double(terrain::triangle_reduction(full.size(), levels, base)));
}

// ---- tiling ------------------------------------------------------------------

using TileTuple = std::array<uint32_t, 3>;  // (lod, x, y)

using terrain::kNoTiling;

template <class Spike>  // const or not
auto& tiling_of(Spike& s) {
  // Any tile method called before enable_tiling raises a RuntimeError with kNoTiling.
  if (!s.tiling) raise_runtime_error(kNoTiling);
  return *s.tiling;
}

// enable_tiling and set_height_tiled: a refused max_lod leaves the old state.
PyObject* enable_tiling(PyObject* self, const Args& a) {
  // The four bounds come from the first four arguments. Capacity and max_lod both default to 4.
  const std::array<float, 4> bounds = finite_floats<4>(a);
  const uint64_t capacity = opt_arg<uint64_t>(a[4], 4);
  const uint32_t max_lod = opt_arg<uint32_t>(a[5], 4);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  // The check runs before reset, so a refused max_lod leaves the existing tiling system in place.
  if (auto ok = terrain::check_max_lod(max_lod); !ok) raise_runtime_error(ok.error());
  // The old tiling system is destroyed before the new one is built, so the two never exist
  // together.
  me->native->tiling.reset();
  me->native->tiling.emplace(bounds, capacity, max_lod);
  Py_RETURN_NONE;
}

// Same arguments and effect as enable_tiling.
PyObject* set_height_tiled(PyObject* self, const Args& a) { return enable_tiling(self, a); }

// The defaults are fov 45 degrees, aspect 1, near 0.1 and far 1000, matching the Python signatures
// of get_visible_tiles and stream_visible_tiles.
terrain::TileCamera tile_camera_arg(const Args& a) {
  const auto pos = arg<std::array<float, 3>>(a[0]);
  const auto dir = arg<std::array<float, 3>>(a[1]);
  return terrain::make_tile_camera(pos, dir, opt_arg(a[2], 45.0f), opt_arg(a[3], 1.0f), opt_arg(a[4], 0.1f),
                                   opt_arg(a[5], 1000.0f));
}

std::vector<TileTuple> visible_tiles(const terrain::TilingSystem& tiling, const terrain::TileCamera& camera) {
  std::vector<terrain::TileId> cut;
  // Selection starts from a value-initialized TileId and collects the result into cut, which is
  // then converted to (lod, x, y) tuples in the same order.
  terrain::select_visible_tiles(tiling.geometry, terrain::TileId{}, camera, cut);
  std::vector<TileTuple> out;
  out.reserve(cut.size());
  for (const terrain::TileId& t : cut) out.push_back({t.lod, t.x, t.y});
  return out;
}

PyObject* get_visible_tiles(PyObject* self, const Args& a) {
  const terrain::TileCamera camera = tile_camera_arg(a);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  return to_py(visible_tiles(tiling_of(*me->native), camera));
}

// The tile id is (lod, x, y) in argument order; a refused load raises with the native message.
PyObject* load_tile(PyObject* self, const Args& a) {
  const terrain::TileId id{arg<uint32_t>(a[0]), arg<uint32_t>(a[1]), arg<uint32_t>(a[2])};
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  if (auto ok = terrain::load_synthetic_tile(tiling_of(*me->native), id); !ok)
    raise_runtime_error("Failed to load tile: " + ok.error());
  Py_RETURN_NONE;
}

PyObject* get_cache_stats(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
    // Read through a const view of the spike, so the cache statistics are only read.
    const terrain::TileCache& cache = tiling_of(std::as_const(*me->native)).cache;
    PyRef out = check(PyDict_New());
    dict_set(out.get(), "capacity", cache.capacity());
    dict_set(out.get(), "current_size", cache.size());
    dict_set(out.get(), "memory_usage_bytes", cache.memory_usage_bytes());
    return out.release();
  });
}

// Loads every visible tile; a refused one is a warning on standard error.
PyObject* stream_visible_tiles(PyObject* self, const Args& a) {
  const terrain::TileCamera camera = tile_camera_arg(a);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  terrain::TilingSystem& tiling = tiling_of(*me->native);
  // The visible list is computed once, and that same list is both loaded and returned. Tiles that
  // failed to load still appear in the result.
  const std::vector<TileTuple> tiles = visible_tiles(tiling, camera);
  for (const TileTuple& t : tiles)
    if (auto ok = terrain::load_synthetic_tile(tiling, {t[0], t[1], t[2]}); !ok) {
      std::fprintf(stderr, "Warning: Failed to load tile (%u, %u, %u): RuntimeError: Failed to load tile: %s\n", t[0],
                   t[1], t[2], ok.error().c_str());
      // Flushed right away so each warning appears before any later output.
      std::fflush(stderr);
    }
  return to_py(tiles);
}

// Converts camera position, target and up, in that order.
terrain::LodCamera lod_camera_arg(Arg pos, Arg target, Arg up) {
  return {arg<std::array<float, 3>>(pos), arg<std::array<float, 3>>(target), arg<std::array<float, 3>>(up)};
}

PyObject* calculate_screen_space_error(PyObject* self, const Args& a) {
  const terrain::TileId tile{arg<uint32_t>(a[0]), arg<uint32_t>(a[1]), arg<uint32_t>(a[2])};
  const terrain::LodCamera camera = lod_camera_arg(a[3], a[4], a[5]);
  const float fov = opt_arg(a[6], 45.0f);
  (void)opt_arg<uint32_t>(a[7], 1024);  // converted, not used
  const uint32_t viewport_height = opt_arg<uint32_t>(a[8], 768);
  const float budget = opt_arg(a[9], 2.0f);
  Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
  const terrain::ScreenSpaceError e =
      terrain::screen_space_error(tiling_of(std::as_const(*me->native)).geometry, tile, camera, fov, viewport_height, budget);
  // Returns (projected_pixels, level_error, within_budget): two floats and a bool.
  PyRef size = check(to_py(double(e.projected_pixels)));
  PyRef error = check(to_py(double(e.level_error)));
  PyRef within = check(to_py(e.within_budget));
  return check(PyTuple_Pack(3, size.get(), error.get(), within.get())).release();
}

PyObject* select_lod_for_tile(PyObject* self, const Args& a) {
  const terrain::TileId base{arg<uint32_t>(a[0]), arg<uint32_t>(a[1]), arg<uint32_t>(a[2])};
  const terrain::LodCamera camera = lod_camera_arg(a[3], a[4], a[5]);
  (void)opt_arg(a[6], 45.0f);  // fov_deg and the viewport are converted, not used
  (void)opt_arg<uint32_t>(a[7], 1024);
  (void)opt_arg<uint32_t>(a[8], 768);
  const float budget = opt_arg(a[9], 2.0f);
  const uint32_t max_lod = opt_arg<uint32_t>(a[10], 4);
  Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
  // fov and viewport do not reach the native call; only the tiling geometry, base tile, camera,
  // budget and max_lod do.
  return to_py(terrain::select_lod_for_tile(tiling_of(std::as_const(*me->native)).geometry, base, camera, budget, max_lod));
}

}  // namespace

void ClassDef<TerrainSpikeObject>::define(ClassSpec& c) {
  c.text_signature = "(width, height, grid=128, colormap='viridis')";
  c.tp_new = constructor<TerrainSpikeObject, make_terrain_spike>;
  c.methods = {
      method<render_png>("TerrainSpike.render_png", "($self, path)"),
      method<set_lod_morph>("TerrainSpike.set_lod_morph", "($self, morph, coarse_factor=None)"),
      method<set_skirt_depth>("TerrainSpike.set_skirt_depth", "($self, depth)"),
      method<set_skirt_mask>("TerrainSpike.set_skirt_mask", "($self, mask)"),
      method<set_skirt_edges>("TerrainSpike.set_skirt_edges", "($self, left, right, bottom, top)"),
      method<set_camera_look_at>("TerrainSpike.set_camera_look_at",
                                 "($self, eye, target, up, fovy_deg, znear, zfar)"),
      method<slope_aspect_compute>("TerrainSpike.slope_aspect_compute",
                                   "($self, heights, width, height, dx=1.0, dy=1.0)"),
      method<contour_extract>("TerrainSpike.contour_extract",
                              "($self, heights, width, height, /, dx=1.0, dy=1.0, *, levels)"),
      method<calculate_triangle_reduction>("TerrainSpike.calculate_triangle_reduction",
                                           "($self, full_res_tiles, lod_tiles, base_triangles_per_tile=1000)"),
      method<enable_tiling>("TerrainSpike.enable_tiling",
                            "($self, bounds_min_x, bounds_min_y, bounds_max_x, bounds_max_y, cache_capacity=4, "
                            "max_lod=4)"),
      method<set_height_tiled>("TerrainSpike.set_height_tiled",
                            "($self, bounds_min_x, bounds_min_y, bounds_max_x, bounds_max_y, cache_capacity=4, "
                            "max_lod=4)"),
      method<get_visible_tiles>("TerrainSpike.get_visible_tiles",
                                "($self, camera_pos, camera_dir, fov_deg=45.0, aspect=1.0, near=0.1, far=1000.0)"),
      method<load_tile>("TerrainSpike.load_tile", "($self, lod, x, y)"),
      method<stream_visible_tiles>("TerrainSpike.stream_visible_tiles",
                                   "($self, camera_pos, camera_dir, fov_deg=45.0, aspect=1.0, near=0.1, far=1000.0)"),
      method<calculate_screen_space_error>(
          "TerrainSpike.calculate_screen_space_error",
          "($self, tile_lod, tile_x, tile_y, camera_pos, camera_target, camera_up, fov_deg=45.0, "
          "viewport_width=1024, viewport_height=768, pixel_error_budget=2.0)"),
      method<select_lod_for_tile>(
          "TerrainSpike.select_lod_for_tile",
          "($self, base_tile_lod, base_tile_x, base_tile_y, camera_pos, camera_target, camera_up, fov_deg=45.0, "
          "viewport_width=1024, viewport_height=768, pixel_error_budget=2.0, max_lod=4)"),
      method_noargs("get_cache_stats", get_cache_stats, "get_cache_stats($self)\n--\n\n"),
      method_noargs("debug_lut_format", debug_lut_format, "debug_lut_format($self)\n--\n\n"),
      method_noargs("debug_uniforms_f32", debug_uniforms_f32, "debug_uniforms_f32($self)\n--\n\n"),
      method_noargs("get_memory_metrics", get_memory_metrics, "get_memory_metrics($self)\n--\n\n"),
  };
  // The streaming methods are appended after the methods listed above.
  for (const PyMethodDef& m : spike_streaming_methods()) c.methods.push_back(m);
}

}  // namespace mervane::py

namespace {
using mervane::py::TerrainSpikeObject;
MERVANE_CLASS(TerrainSpikeObject);
}  // namespace
