/*
 * Appends whole lines to the viewer's diagnostic log and formats float triples for them.
 */
#include "viewer/debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "util/format.hpp"

namespace mervane::viewer {

void append_debug_log(const std::string& line) {
  // The file is reopened for every line; a failed open silently drops it.
  const int fd = ::open(kDebugLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string whole = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, whole.data(), whole.size());
  ::close(fd);
}

std::string fixed3(const std::array<float, 3>& v) {
  return fmt::fixed(v[0], 3) + "," + fmt::fixed(v[1], 3) + "," + fmt::fixed(v[2], 3);
}

}  // namespace mervane::viewer
