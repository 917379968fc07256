// PointBuffer: flat point data packed into interleaved f32 vertex arrays.
#include "pointcloud/point_buffer.hpp"

#include "py/class.hpp"
#include "py/numpy.hpp"

namespace mervane::py {
namespace {

using pointcloud::PointBuffer;

// Positions are required; colors are read only when given, otherwise they stay empty.
// PointBuffer::create does the validation, and its error text becomes the ValueError message.
PointBuffer make_point_buffer(const Args& a) {
  auto positions = arg<std::vector<float>>(a[0]);
  std::optional<std::vector<uint8_t>> colors;
  if (a[1].given()) colors = arg<std::vector<uint8_t>>(a[1]);
  auto buffer = PointBuffer::create(std::move(positions), std::move(colors));
  if (!buffer) raise_value_error(buffer.error());
  return std::move(buffer).value();
}

uint64_t point_count(const PointBuffer& b) { return b.point_count; }

// guard turns C++ exceptions into Python ones; byte_size and gpu_byte_size are computed by
// PointBuffer itself.
PyObject* byte_size(PyObject* self, PyObject*) {
  return guard([&] { return to_py(borrow<PointBuffer>(self)->byte_size()); });
}

PyObject* gpu_byte_size(PyObject* self, PyObject*) {
  return guard([&] { return to_py(borrow<PointBuffer>(self)->gpu_byte_size()); });
}

// A new float32 array of `floats` elements, filled in place by `fill`.
template <class F>
PyObject* filled_array(size_t floats, F&& fill) {
  float* data = nullptr;
  PyRef array = new_array<float>({static_cast<npy_intp>(floats)}, &data);
  fill(std::span<float>(data, floats));
  return array.release();
}

// The length is point_count times kGpuFloatsPerPoint, so fill_gpu_buffer receives a span of
// exactly that size; zero points give an empty array.
PyObject* create_gpu_buffer(PyObject* self, PyObject*) {
  return guard([&] {
    Ref<PointBuffer> me = borrow<PointBuffer>(self);
    return filled_array(pointcloud::kGpuFloatsPerPoint * me->point_count,
                        [&](std::span<float> out) { pointcloud::fill_gpu_buffer(*me, out); });
  });
}

// Each bound must be a sequence of exactly three floats. Both are read before any array is
// allocated, so a bad bound allocates nothing.
PyObject* create_viewer_gpu_buffer(PyObject* self, const Args& a) {
  Ref<PointBuffer> me = borrow<PointBuffer>(self);
  const auto bounds_min = arg<FixedSequence<float, 3>>(a[0]).items;
  const auto bounds_max = arg<FixedSequence<float, 3>>(a[1]).items;
  return filled_array(pointcloud::kViewerFloatsPerPoint * me->point_count, [&](std::span<float> out) {
    pointcloud::fill_viewer_gpu_buffer(*me, bounds_min, bounds_max, out);
  });
}

}  // namespace

template <>
struct ClassDef<PointBuffer> {
  static constexpr const char* name = "PointBuffer";
  static void define(ClassSpec& c) {
    c.doc = "Python-visible point buffer with GPU interleaving support.";
    c.text_signature = "(positions, colors=None)";
    c.tp_new = constructor<PointBuffer, make_point_buffer>;
    c.repr = repr<PointBuffer, pointcloud::point_buffer_repr>;
    c.methods = {
        method_noargs("byte_size", byte_size, "byte_size($self)\n--\n\nRaw CPU byte size (positions + colors)."),
        method_noargs("gpu_byte_size", gpu_byte_size,
                      "gpu_byte_size($self)\n--\n\n"
                      "Byte size of the interleaved GPU buffer that `create_gpu_buffer` produces."),
        method_noargs("create_gpu_buffer", create_gpu_buffer,
                      "create_gpu_buffer($self)\n--\n\n"
                      "Create an interleaved GPU vertex buffer as a numpy float32 array.\n\n"
                      "Layout per point: [x, y, z, r, g, b] (6 floats).\n"
                      "Colors are normalised from u8 to 0.0..1.0; white if absent."),
        method<create_viewer_gpu_buffer>(
            "PointBuffer.create_viewer_gpu_buffer", "($self, bounds_min, bounds_max)",
            "Create a viewer-compatible GPU buffer as a numpy float32 array.\n\n"
            "Layout per point: `[x, y, z, elevation_norm, r, g, b, intensity, size, pad, pad, pad]`\n"
            "(12 floats = 48 bytes), matching the viewer's point instance layout.\n\n"
            "- `bounds_min` – `[min_x, min_y, min_z]` used for elevation normalisation\n"
            "- `bounds_max` – `[max_x, max_y, max_z]` used for elevation normalisation")};
    // point_count is a computed read-only property; it cannot be assigned from Python.
    c.getset = {computed_ro<PointBuffer, point_count>("point_count", "Number of points stored in this buffer.")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::pointcloud::PointBuffer;
MERVANE_CLASS(PointBuffer);
}  // namespace
