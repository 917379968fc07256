#pragma once
// Error values of the GPU-side operations. Fallible operations return
// Result<T> (a value or a RenderError); nothing inside the system throws them.
// The binding layer turns them into Python exceptions (py/errors.hpp).
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace mervane {

// An I/O error: a kind and its display text.
struct IoError {
  enum class Kind { NotFound, PermissionDenied, AlreadyExists, InvalidData, Other };
  Kind kind = Kind::Other;
  std::string message;

  static IoError from_errno(int err, const std::string& context = {});
  std::string display() const { return message; }
  std::string debug() const;
};

class RenderError {
 public:
  enum class Kind { Device, Upload, Render, Readback, Io };

  static RenderError device(std::string m) { return {Kind::Device, std::move(m)}; }
  static RenderError upload(std::string m) { return {Kind::Upload, std::move(m)}; }
  static RenderError render(std::string m) { return {Kind::Render, std::move(m)}; }
  static RenderError readback(std::string m) { return {Kind::Readback, std::move(m)}; }
  static RenderError io(IoError e) { return RenderError(std::move(e)); }

  Kind kind() const { return kind_; }
  // The message, or the I/O error's display text.
  const std::string& message() const { return kind_ == Kind::Io ? io_.message : message_; }
  const IoError* io_error() const { return kind_ == Kind::Io ? &io_ : nullptr; }

  std::string display() const;    // "Render error: Invalid pass handle A"
  std::string debug() const;      // Render("Invalid pass handle A")
  std::string python_text() const;  // "[Render] Render error: Invalid pass handle A"
  const char* kind_name() const;    // Python form: "Device" … "IO"

 private:
  RenderError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  explicit RenderError(IoError e) : kind_(Kind::Io), io_(std::move(e)) {}
  Kind kind_;
  std::string message_;
  IoError io_;
};

// An I/O error of any kind becomes a RenderError of kind Io whose I/O error is
// of the general kind and carries the given error's display text.
RenderError from_io_error(IoError e);

// An I/O error about the file a writer makes, in the image writers' form:
// "failed to create output OBJ at out/m.obj: Is a directory (os error 21)".
// The kind of `e` is kept.
RenderError output_file_error(const std::string& format, const std::string& path, IoError e);

// A value or an error, in the manner of std::expected.
template <class T, class E = RenderError>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  T* operator->() { return &value(); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : e_(std::move(error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  E e_{};
  bool failed_ = false;
};

template <>
class [[nodiscard]] Result<void, RenderError> {
 public:
  Result() = default;
  Result(RenderError error) : e_(std::move(error)) {}
  bool ok() const { return !e_.index(); }
  explicit operator bool() const { return ok(); }
  const RenderError& error() const& { return std::get<1>(e_); }
  RenderError&& error() && { return std::get<1>(std::move(e_)); }

 private:
  std::variant<std::monostate, RenderError> e_;
};

using VoidResult = Result<void>;

}  // namespace mervane
