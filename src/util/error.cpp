/*
 * Builds the text forms of IoError and RenderError. from_errno turns an errno value into a kind
 * and a message. debug gives a quoted rendering, and python_text puts the kind's Python name
 * before display. The two free functions rewrap an IoError as a RenderError of kind Io: one
 * flattens the kind to Other, the other keeps it and adds the output file's format and path.
 */
#include "util/error.hpp"

#include <cerrno>
#include <cstring>

#include "util/format.hpp"

namespace mervane {

namespace {
// A value not named in the switch falls through to the shared "Other" return.
const char* io_kind_name(IoError::Kind k) {
  switch (k) {
    case IoError::Kind::NotFound: return "NotFound";
    case IoError::Kind::PermissionDenied: return "PermissionDenied";
    case IoError::Kind::AlreadyExists: return "AlreadyExists";
    case IoError::Kind::InvalidData: return "InvalidData";
    case IoError::Kind::Other: break;
  }
  return "Other";
}
}  // namespace

IoError IoError::from_errno(int err, const std::string& context) {
  // EACCES and EPERM both map to PermissionDenied, and any unlisted errno becomes Other. With
  // context "a.obj", the message is "a.obj: " followed by the system text and "(os error N)".
  Kind kind = err == ENOENT ? Kind::NotFound
              : (err == EACCES || err == EPERM) ? Kind::PermissionDenied
              : err == EEXIST ? Kind::AlreadyExists
                              : Kind::Other;
  std::string text = std::strerror(err);
  text += " (os error " + std::to_string(err) + ")";
  if (!context.empty()) text = context + ": " + text;
  return {kind, text};
}

std::string IoError::debug() const {
  return std::string("IoError { kind: ") + io_kind_name(kind) + ", message: " + fmt::quoted(message) + " }";
}

std::string RenderError::display() const {
  switch (kind_) {
    case Kind::Device: return "Device error: " + message_;
    case Kind::Upload: return "Upload error: " + message_;
    case Kind::Render: return "Render error: " + message_;
    case Kind::Readback: return "Readback error: " + message_;
    case Kind::Io: return "IO error: " + io_.display();
  }
  return {};
}

std::string RenderError::debug() const {
  switch (kind_) {
    case Kind::Device: return "Device(" + fmt::quoted(message_) + ")";
    case Kind::Upload: return "Upload(" + fmt::quoted(message_) + ")";
    case Kind::Render: return "Render(" + fmt::quoted(message_) + ")";
    case Kind::Readback: return "Readback(" + fmt::quoted(message_) + ")";
    case Kind::Io: return "Io(" + io_.debug() + ")";
  }
  return {};
}

const char* RenderError::kind_name() const {
  static const char* const names[] = {"Device", "Upload", "Render", "Readback", "IO"};
  // Indexes by enumerator position, so the array must stay in Kind's order; the Io kind reads as
  // "IO".
  return names[static_cast<int>(kind_)];
}

std::string RenderError::python_text() const {
  return std::string("[") + kind_name() + "] " + display();
}

RenderError from_io_error(IoError e) {
  return RenderError::io(IoError{IoError::Kind::Other, e.display()});
}

RenderError output_file_error(const std::string& format, const std::string& path, IoError e) {
  return RenderError::io(IoError{e.kind, "failed to create output " + format + " at " + path + ": " + e.message});
}

}  // namespace mervane
