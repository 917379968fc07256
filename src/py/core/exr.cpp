// numpy_to_exr: a float32 array of 1, 3 or 4 channels as an OpenEXR file.
#include <limits>

#include "core/file_extension.hpp"
#include "py/numpy.hpp"
#include "py/registry.hpp"
#include "util/exr_writer.hpp"

namespace mervane::py {
namespace {

// Formats each dimension for error messages, e.g. a 1-D array of 5 gives "[5]" and a 4-D array
// gives "[2, 3, 5, 7]".
std::string shape_text(const ArrayIn<float>& a) {
  std::string s = "[";
  for (int i = 0; i < a.ndim(); ++i) {
    if (i) s += ", ";
    s += std::to_string(a.shape(i));
  }
  s += "]";
  return s;
}

}  // namespace

MERVANE_FUNCTION(numpy_to_exr, "(path, array, channel_prefix=None)", "") {
  const std::string path = arg<std::string>(a[0]);
  ArrayIn<float> array = read_array<float>(a[1].object, a[1].name);
  const auto prefix_arg = arg_or<std::optional<std::string>>(a[2], std::nullopt);

  if (auto ext = extension_mismatch(path, "exr")) raise_value_error("expected .exr extension, got ." + *ext);
  // A missing or None prefix becomes "beauty"; whitespace is trimmed first, so "  " is refused
  // below while " rgb " becomes "rgb".
  const std::string prefix(trim_whitespace(prefix_arg.value_or("beauty")));
  if (prefix.empty()) raise_value_error("EXR channel prefix must be non-empty");
  if (array.ndim() != 2 && array.ndim() != 3)
    raise_value_error("expected array shape (H,W), (H,W,3), or (H,W,4); got " + shape_text(array));
  const npy_intp h = array.shape(0), w = array.shape(1);
  // A 2-D array counts as one channel; a (H,W,3) array gives c = 3.
  const npy_intp c = array.ndim() == 3 ? array.shape(2) : 1;
  if (h == 0 || w == 0) raise_value_error("array dimensions must be positive");
  if (c != 1 && c != 3 && c != 4)
    raise_value_error("unsupported channel count " + std::to_string(c) + "; expected 1, 3, or 4");
  // Height and width reach the writer as uint32_t, so these checks keep the casts below from
  // truncating.
  constexpr npy_intp kU32Max = std::numeric_limits<uint32_t>::max();
  if (h > kU32Max) raise_value_error("array height exceeds u32");
  if (w > kU32Max) raise_value_error("array width exceeds u32");

  std::vector<float> data = array.to_vector();  // logical row-major order, whatever the strides
  const auto width = static_cast<uint32_t>(w), height = static_cast<uint32_t>(h);
  // The channel count picks the writer: 1 gives scalar, 3 gives RGB, and any other count, which
  // can only be 4 after the check above, gives RGBA; each writer receives the same flattened float
  // data.
  ChainResult<void> written = c == 1   ? write_exr_scalar(path, width, height, data, prefix)
                              : c == 3 ? write_exr_rgb(path, width, height, data, prefix)
                                       : write_exr_rgba(path, width, height, data, prefix);
  if (!written) raise_runtime_error("failed to write EXR: " + written.error().chain());
  Py_RETURN_NONE;
}

}  // namespace mervane::py
