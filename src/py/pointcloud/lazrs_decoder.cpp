/*
 * Connects the LAZ decoder interface to the Python package lazrs. open_lazrs_decoder imports lazrs
 * and io and duplicates the source descriptor. It opens the duplicate with io.open, seeks to the
 * point data and builds a LasZipDecompressor from the LASzip VLR bytes. The resulting LazrsDecoder
 * owns the file and decompressor: decode lets decompress_many write into caller memory, and the
 * destructor drops the decompressor before closing the file. Python failures become message
 * strings through take_error_text, which clears the pending exception.
 */
#include "py/pointcloud/lazrs_decoder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "py/pyref.hpp"

namespace mervane::py {
namespace {

// The pending exception's text (any exception, lazrs panics included); clears it.
std::string take_error_text() {
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  // Normalising makes `value` an exception instance, so str() gives its message even if the
  // exception was raised lazily.
  PyErr_NormalizeException(&type, &value, &trace);
  PyRef t = PyRef::steal(type), v = PyRef::steal(value), tb = PyRef::steal(trace);
  std::string text = "unknown error";
  if (v) {
    PyRef s = PyRef::steal(PyObject_Str(v.get()));
    const char* utf8 = s ? PyUnicode_AsUTF8(s.get()) : nullptr;
    // An empty message falls back to the type's name; for example, a bare ValueError() yields
    // "ValueError".
    if (utf8 && *utf8) text = utf8;
    else if (t) text = reinterpret_cast<PyTypeObject*>(t.get())->tp_name;
  }
  PyErr_Clear();
  return text;
}

class LazrsDecoder final : public pointcloud::LazDecoder {
 public:
  LazrsDecoder(PyRef file, PyRef decompressor, size_t record_length)
      : file_(std::move(file)), decompressor_(std::move(decompressor)), record_length_(record_length) {}
  // Often runs while the caller's exception is pending: it is kept aside.
  ~LazrsDecoder() override {
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    // The decompressor is released before the file is closed, so it no longer holds a live
    // reference to the file when the file is closed.
    decompressor_ = PyRef();
    PyRef closed = PyRef::steal(PyObject_CallMethod(file_.get(), "close", nullptr));
    if (!closed) PyErr_Clear();
    PyErr_Restore(type, value, trace);
  }

  Result<void, std::string> decode(uint8_t* out, size_t count) override {
    // The byte length is count times the record length; for example, 1000 records of 34 bytes give
    // a 34000-byte view. `out` must hold that many bytes.
    const Py_ssize_t bytes = static_cast<Py_ssize_t>(count * record_length_);
    // PyBUF_WRITE makes the view writable, so decompress_many fills `out` directly with no copy
    // back.
    PyRef view = PyRef::steal(PyMemoryView_FromMemory(reinterpret_cast<char*>(out), bytes, PyBUF_WRITE));
    if (!view) return "LAZ decompression failed: " + take_error_text();
    PyRef done = PyRef::steal(PyObject_CallMethod(decompressor_.get(), "decompress_many", "O", view.get()));
    if (!done) return "LAZ decompression failed: " + take_error_text();
    return {};
  }

 private:
  PyRef file_;
  PyRef decompressor_;
  size_t record_length_;
};

}  // namespace

Result<std::unique_ptr<pointcloud::LazDecoder>, std::string> open_lazrs_decoder(const pointcloud::LazSource& source) {
  PyRef lazrs = PyRef::steal(PyImport_ImportModule("lazrs"));
  if (!lazrs) {
    PyErr_Clear();
    return std::string("LAZ decompression needs the Python package lazrs");
  }
  PyRef io = PyRef::steal(PyImport_ImportModule("io"));
  if (!io) return "LAZ decompression failed: " + take_error_text();
  // A duplicate of the checked file, not the path opened again: the path
  // may name another file by now.
  const int fd = ::fcntl(source.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return IoError::from_errno(errno).message;
  PyRef file = PyRef::steal(PyObject_CallMethod(io.get(), "open", "is", fd, "rb"));
  // io.open failed, so no file object took the duplicate; it is closed here to avoid leaking it.
  if (!file) {
    ::close(fd);
    return take_error_text();
  }
  PyRef moved = PyRef::steal(
      PyObject_CallMethod(file.get(), "seek", "K", static_cast<unsigned long long>(source.point_data_offset)));
  PyRef vlr = PyRef::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(source.laszip_vlr.data()),
                                                    Py_ssize_t(source.laszip_vlr.size())));
  PyRef decompressor;
  // If the seek or the bytes object failed, construction is skipped and the pending exception is
  // reported below as damaged data.
  if (moved && vlr)
    decompressor = PyRef::steal(PyObject_CallMethod(lazrs.get(), "LasZipDecompressor", "OO", file.get(), vlr.get()));
  if (!decompressor) {
    // The message is taken before close, since a failing close would replace the pending
    // exception.
    std::string text = "LAZ data is damaged: " + take_error_text();
    PyRef closed = PyRef::steal(PyObject_CallMethod(file.get(), "close", nullptr));
    if (!closed) PyErr_Clear();
    return text;
  }
  return std::unique_ptr<pointcloud::LazDecoder>(
      std::make_unique<LazrsDecoder>(std::move(file), std::move(decompressor), source.record_length));
}

}  // namespace mervane::py
