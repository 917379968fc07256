#include "util/file_reader.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace mervane {

IoError unexpected_eof() { return {IoError::Kind::InvalidData, "unexpected end of file"}; }

Result<FileReader, IoError> FileReader::open(const std::string& path, size_t buffer_size) {
  if (path.find('\0') != std::string::npos) return IoError::from_errno(EINVAL);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return IoError::from_errno(errno);
  FileReader r;
  r.file_.reset(f);
  r.buffer_.resize(buffer_size);
  struct stat st {};
  if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) r.size_ = static_cast<uint64_t>(st.st_size);
  return r;
}

bool FileReader::fill(IoError& error) {
  pos_ = 0;
  len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  if (len_ > 0) return true;
  if (std::ferror(file_.get())) error = IoError::from_errno(errno ? errno : EIO);
  return false;
}

Result<size_t, IoError> FileReader::read_line(std::string& line, size_t max_bytes) {
  line.clear();
  IoError error{IoError::Kind::Other, {}};
  while (true) {
    if (pos_ == len_ && !fill(error)) {
      if (!error.message.empty()) return error;
      return line.size();
    }
    const uint8_t* begin = buffer_.data() + pos_;
    const void* nl = std::memchr(begin, '\n', len_ - pos_);
    const size_t take = nl ? static_cast<const uint8_t*>(nl) - begin + 1 : len_ - pos_;
    if (line.size() + take > max_bytes)
      return IoError{IoError::Kind::InvalidData, "line longer than " + std::to_string(max_bytes) + " bytes"};
    line.append(reinterpret_cast<const char*>(begin), take);
    pos_ += take;
    consumed_ += take;
    if (nl) return line.size();
  }
}

Result<void, IoError> FileReader::read_exact(void* out, size_t size) {
  auto* dst = static_cast<uint8_t*>(out);
  IoError error{IoError::Kind::Other, {}};
  while (size > 0) {
    if (pos_ == len_ && !fill(error)) return error.message.empty() ? unexpected_eof() : error;
    const size_t take = std::min(size, len_ - pos_);
    std::memcpy(dst, buffer_.data() + pos_, take);
    pos_ += take;
    consumed_ += take;
    dst += take;
    size -= take;
  }
  return {};
}

std::optional<uint64_t> FileReader::remaining() const {
  if (!size_) return std::nullopt;
  return *size_ > consumed_ ? *size_ - consumed_ : 0;
}

}  // namespace mervane
