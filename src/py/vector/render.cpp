// vector_render_oit_py, vector_render_pick_map_py,
// vector_render_oit_and_pick_py and vector_oit_and_pick_demo: points and
// polylines in clip units drawn offscreen on the shared GPU context. Their
// RuntimeErrors carry the error's display text without the bracketed kind.
#include <array>
#include <optional>
#include <vector>

#include "core/gpu_context.hpp"
#include "py/numpy.hpp"
#include "py/registry.hpp"
#include "vector/offscreen.hpp"
#include "vector/renderers.hpp"

namespace mervane::py {
namespace {

using vector::Rgba;
using vector::Vec2;
using Points = std::vector<Vec2>;

// A None or omitted argument gives an empty vector, so a missing list draws nothing rather than
// raising.
template <class T>
std::vector<T> list_or_empty(Arg a) {
  return arg_or<std::optional<std::vector<T>>>(a, std::nullopt).value_or(std::vector<T>{});
}

// Polylines, their colours and widths: every float finite (points have the
// upload's own checks).
template <class T>
std::vector<T> finite_list_or_empty(Arg a) {
  return finite_arg_or<std::optional<std::vector<T>>>(a, std::nullopt).value_or(std::vector<T>{});
}

// Makes one PointDef per xy entry. Colours and sizes pair with points by index and may be shorter:
// missing ones fall back to opaque white and size 8, and entries past the end of xy are ignored.
// For three points, one colour and no sizes, point 0 takes the colour, points 1 and 2 are white,
// and all three are size 8.
std::vector<vector::PointDef> point_defs(const Points& xy, const std::vector<Rgba>& colours,
                                         const std::vector<float>& sizes) {
  std::vector<vector::PointDef> out;
  out.reserve(xy.size());
  for (size_t i = 0; i < xy.size(); ++i) {
    vector::PointDef p;
    p.x = xy[i][0];
    p.y = xy[i][1];
    p.style.fill_color = i < colours.size() ? colours[i] : Rgba{1.0f, 1.0f, 1.0f, 1.0f};
    // The stroke is fixed at opaque black, width 1, whatever the arguments.
    p.style.stroke_color = {0.0f, 0.0f, 0.0f, 1.0f};
    p.style.stroke_width = 1.0f;
    p.style.point_size = i < sizes.size() ? sizes[i] : 8.0f;
    out.push_back(p);
  }
  return out;
}

// width and height (arguments 0 and 1), the base pick id (argument
// `pick_arg`, 1 when None) when the call takes one, then points_xy,
// point_rgba, point_size, polylines, polyline_rgba and stroke_width (2 to 7).
vector::VectorRequest drawing_request(const Args& a, std::optional<size_t> pick_arg) {
  vector::VectorRequest req;
  req.width = arg<uint32_t>(a[0]);
  req.height = arg<uint32_t>(a[1]);
  // Without pick_arg, the base pick id keeps VectorRequest's own default.
  if (pick_arg) req.base_pick_id = arg_or<std::optional<uint32_t>>(a[*pick_arg], std::nullopt).value_or(1);
  const auto xy = list_or_empty<Vec2>(a[2]);
  const auto rgba = list_or_empty<Rgba>(a[3]);
  const auto sizes = list_or_empty<float>(a[4]);
  const auto lines = finite_list_or_empty<Points>(a[5]);
  const auto line_rgba = finite_list_or_empty<Rgba>(a[6]);
  const auto widths = finite_list_or_empty<float>(a[7]);
  req.points = point_defs(xy, rgba, sizes);
  // Pairing lines with their colours and widths is left to build_line_defs.
  req.lines = vector::build_line_defs(lines, line_rgba, widths);
  return req;
}

// Refuses a zero or over-limit size (ValueError), then renders; any failure
// is a RuntimeError with the call's text.
vector::VectorImages render(const vector::VectorRequest& req, const vector::CallLabels& labels) {
  const GpuContext& ctx = gpu_context();
  if (auto problem = vector::check_target_size(ctx.device.get(), req.width, req.height)) raise_value_error(*problem);
  auto images = vector::render_vectors(ctx, req, labels);
  if (!images) raise_runtime_error(images.error());
  return std::move(images).value();
}

// Moves the image buffer into a (height, width, 4) array and leaves images.image moved-from, so it
// is called once per VectorImages. pick_array does the same with the (height, width) pick buffer.
PyObject* image_array(vector::VectorImages& images, uint32_t w, uint32_t h) {
  return adopt_vector(std::move(images.image), {npy_intp(h), npy_intp(w), 4});
}

PyObject* pick_array(vector::VectorImages& images, uint32_t w, uint32_t h) {
  return adopt_vector(std::move(images.pick), {npy_intp(h), npy_intp(w)});
}

// Null names and the empty group fill the pick slots, which this call does not use. The other
// group names the copy and read steps and the cancel message of the image readback.
constexpr vector::CallLabels kOitLabels{
    "mervane.Vector.RenderOIT.Final", nullptr, "mervane.Vector.RenderOIT.Encoder",
    "mervane.Vector.RenderOIT.Compose", nullptr,
    {"mervane.Vector.RenderOIT.Copy", "mervane.Vector.RenderOIT.Read", "map_async cancelled"}, {}};
// Mirrors kOitLabels: the final-image and compose slots are null and the image readback group is
// empty.
constexpr vector::CallLabels kPickLabels{
    nullptr, "mervane.Vector.RenderPick.Pick", "mervane.Vector.RenderPick.Encoder", nullptr,
    "mervane.Vector.RenderPick.Pass", {},
    {"mervane.Vector.RenderPick.Copy", "mervane.Vector.RenderPick.Read", "map_async cancelled"}};
constexpr vector::CallLabels kCombineLabels{
    "mervane.Vector.Combine.Final", "mervane.Vector.Combine.Pick", "mervane.Vector.Combine.Encoder",
    "mervane.Vector.Combine.Compose", "mervane.Vector.Combine.PickPass",
    {"mervane.Vector.Combine.CopyFinal", "mervane.Vector.Combine.FinalRead", "final map cancelled"},
    {"mervane.Vector.Combine.CopyPick", "mervane.Vector.Combine.PickRead", "pick map cancelled"}};
constexpr vector::CallLabels kDemoLabels{
    "mervane.Vector.Demo.Final", "mervane.Vector.Demo.Pick", "mervane.Vector.Demo.Encoder",
    "mervane.Vector.Demo.Compose", "mervane.Vector.Demo.PickPass",
    {"mervane.Vector.Demo.CopyFinal", "mervane.Vector.Demo.FinalRead", "map_async cancelled"},
    {"mervane.Vector.Demo.CopyPick", "mervane.Vector.Demo.PickRead", "pick map cancelled"}};

}  // namespace

// Returns only the colour image; no pick id is read.
MERVANE_FUNCTION(vector_render_oit_py,
                 "(width, height, points_xy=None, point_rgba=None, point_size=None, polylines=None, "
                 "polyline_rgba=None, stroke_width=None)",
                 "") {
  const vector::VectorRequest req = drawing_request(a, std::nullopt);
  vector::VectorImages out = render(req, kOitLabels);
  return image_array(out, req.width, req.height);
}

// Does not use drawing_request because its arguments sit elsewhere: polylines at 3 and
// base_pick_id at 4, not 5 and 8. Points and lines get default styles from empty colour and size
// lists.
MERVANE_FUNCTION(vector_render_pick_map_py, "(width, height, points_xy=None, polylines=None, base_pick_id=None)",
                 "") {
  vector::VectorRequest req;
  req.width = arg<uint32_t>(a[0]);
  req.height = arg<uint32_t>(a[1]);
  req.base_pick_id = arg_or<std::optional<uint32_t>>(a[4], std::nullopt).value_or(1);
  const auto xy = list_or_empty<Vec2>(a[2]);
  const auto lines = finite_list_or_empty<Points>(a[3]);
  req.points = point_defs(xy, {}, {});
  req.lines = vector::build_line_defs(lines, {}, {});
  vector::VectorImages out = render(req, kPickLabels);
  return pick_array(out, req.width, req.height);
}

MERVANE_FUNCTION(vector_render_oit_and_pick_py,
                 "(width, height, points_xy=None, point_rgba=None, point_size=None, polylines=None, "
                 "polyline_rgba=None, stroke_width=None, base_pick_id=None)",
                 "") {
  // base_pick_id is the ninth parameter, after stroke_width, so its index is 8.
  const vector::VectorRequest req = drawing_request(a, 8);
  vector::VectorImages out = render(req, kCombineLabels);
  // Both arrays are held as PyRefs until PyTuple_Pack takes its own references; release then hands
  // the tuple to the caller.
  PyRef image = check(image_array(out, req.width, req.height));
  PyRef pick = check(pick_array(out, req.width, req.height));
  return check(PyTuple_Pack(2, image.get(), pick.get())).release();
}

MERVANE_FUNCTION(vector_oit_and_pick_demo, "(width, height)", "") {
  const uint32_t width = arg<uint32_t>(a[0]);
  const uint32_t height = arg<uint32_t>(a[1]);
  // The second value is element 0 of the pick buffer, the id at row 0, column 0 of the pick map;
  // the pick array itself is not returned.
  vector::VectorImages out = render(vector::demo_request(width, height), kDemoLabels);
  PyRef image = check(image_array(out, width, height));
  PyRef id = check(to_py(out.pick.at(0)));
  return check(PyTuple_Pack(2, image.get(), id.get())).release();
}

}  // namespace mervane::py
