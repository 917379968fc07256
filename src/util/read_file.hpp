#pragma once
// Reading a whole input file into memory, bounded: only regular files are
// read (a FIFO or device would block or never end), and a file larger than
// `max_bytes` is refused from its size before anything is allocated.
//
//   auto bytes = read_file_bytes(path, 256 << 20);
//   if (!bytes) return bytes.error().display();   // "No such file or directory (os error 2)"
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace mervane {

Result<std::vector<uint8_t>, IoError> read_file_bytes(const std::string& path, uint64_t max_bytes);

}  // namespace mervane
