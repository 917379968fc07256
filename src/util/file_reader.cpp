/*
 * Reads an InputFile through a fixed buffer. pos_..len_ marks its unread bytes, and fill reloads
 * it. read_line and read_exact copy out of the buffer while adding to consumed_, which remaining
 * compares with the file's size. A fill that reads zero bytes with an empty error message means
 * end of file.
 */
#include "util/file_reader.hpp"

#include <algorithm>
#include <cstring>

#include "util/utf8.hpp"

namespace mervane {

IoError unexpected_eof() { return {IoError::Kind::InvalidData, "unexpected end of file"}; }

Result<FileReader, IoError> FileReader::open(const std::string& path, size_t buffer_size) {
  auto file = InputFile::open(path);
  if (!file) return file.error();
  return FileReader(std::move(file).value(), buffer_size);
}

bool FileReader::fill(IoError& error) {
  // Reset first, so that after a failed read the buffer counts as empty.
  pos_ = 0;
  len_ = 0;
  auto got = file_.read(buffer_.data(), buffer_.size());
  if (!got) {
    error = got.error();
    return false;
  }
  len_ = *got;
  return len_ > 0;
}

Result<size_t, IoError> FileReader::read_line(std::string& line, size_t max_bytes) {
  line.clear();
  IoError error{IoError::Kind::Other, {}};
  while (true) {
    if (pos_ == len_ && !fill(error)) {
      // An empty message means plain end of file: a last line without a line feed is returned with
      // its length, and 0 once nothing is left.
      if (!error.message.empty()) return error;
      return line.size();
    }
    const uint8_t* begin = buffer_.data() + pos_;
    const void* nl = std::memchr(begin, '\n', len_ - pos_);
    const size_t take = nl ? static_cast<const uint8_t*>(nl) - begin + 1 : len_ - pos_;
    // The limit includes the line feed: with max_bytes 4, "abcd\n" is refused.
    if (line.size() + take > max_bytes)
      return IoError{IoError::Kind::InvalidData, "line longer than " + std::to_string(max_bytes) + " bytes"};
    line.append(reinterpret_cast<const char*>(begin), take);
    pos_ += take;
    consumed_ += take;
    if (nl) return line.size();
  }
}

Result<size_t, IoError> FileReader::read_text_line(std::string& line, size_t max_bytes) {
  auto n = read_line(line, max_bytes);
  if (n && !text::valid_utf8(line)) return IoError{IoError::Kind::InvalidData, "stream did not contain valid UTF-8"};
  return n;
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

uint64_t FileReader::remaining() const { return file_.size() > consumed_ ? file_.size() - consumed_ : 0; }

}  // namespace mervane
