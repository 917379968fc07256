// vector_render_polygons_fill_py: filled polygons with holes drawn offscreen
// on the shared GPU context. Its RuntimeErrors carry the error's display
// text without the bracketed kind.
#include <optional>
#include <vector>

#include "core/gpu_context.hpp"
#include "py/numpy.hpp"
#include "py/registry.hpp"
#include "py/vector/rings.hpp"
#include "vector/offscreen.hpp"
#include "vector/polygon_fill.hpp"

namespace mervane::py {
namespace {

using Arrays = std::vector<ArrayIn<double>>;

Arrays read_arrays(const std::vector<PyRef>& items, const char* name) {
  Arrays out;
  out.reserve(items.size());
  for (const PyRef& item : items) out.push_back(read_array_nd<double>(item.get(), 2, name));
  return out;
}

vector::Ring ring_or_raise(const ArrayIn<double>& in) {
  auto ring = read_ring(in, kPolygonTexts);
  if (!ring) raise_runtime_error(RenderError::upload(ring.error()).display());
  return std::move(ring).value();
}

}  // namespace

MERVANE_FUNCTION(vector_render_polygons_fill_py,
                 "(width, height, exteriors, holes=None, fill_rgba=None, stroke_rgba=None, stroke_width=None)", "") {
  const uint32_t width = arg<uint32_t>(a[0]);
  const uint32_t height = arg<uint32_t>(a[1]);
  const Arrays exteriors = read_arrays(arg<std::vector<PyRef>>(a[2]), a[2].name);
  std::vector<Arrays> holes;
  // List by list, so a bad item ends the call before the next list is walked.
  for (const PyRef& list : arg_or<std::optional<std::vector<PyRef>>>(a[3], std::nullopt).value_or(std::vector<PyRef>{}))
    holes.push_back(read_arrays(arg<std::vector<PyRef>>(list.get(), a[3].name), a[3].name));
  vector::FillStyle style;
  style.fill = finite_arg_or<std::optional<vector::Rgba>>(a[4], std::nullopt).value_or(style.fill);
  style.stroke = finite_arg_or<std::optional<vector::Rgba>>(a[5], std::nullopt).value_or(style.stroke);
  style.stroke_width = finite_arg_or<std::optional<float>>(a[6], std::nullopt).value_or(style.stroke_width);

  // Every ring is read before any polygon is filled.
  std::vector<vector::FillPolygon> polygons(exteriors.size());
  for (size_t i = 0; i < exteriors.size(); ++i) {
    polygons[i].exterior = ring_or_raise(exteriors[i]);
    if (i < holes.size())
      for (const ArrayIn<double>& h : holes[i]) polygons[i].holes.push_back(ring_or_raise(h));
  }

  const GpuContext& ctx = gpu_context();
  if (auto problem = vector::check_target_size(ctx.device.get(), width, height)) raise_value_error(*problem);
  auto image = vector::render_polygons_fill(ctx, width, height, polygons, style);
  if (!image) raise_runtime_error(image.error());
  return adopt_vector(std::move(image).value(), {npy_intp(height), npy_intp(width), 4});
}

}  // namespace mervane::py
