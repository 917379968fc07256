#include "viewer/event_loop/stdin_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "util/utf8.hpp"
#include "viewer/grammar/grammars.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

const char* const kStdinHelpText =
    "Commands:\n"
    "  :gi <ssao|ssgi|ssr> <on|off>\n"
    "  :viz <material|normal|depth|gi|lit>\n"
    "  :viz-depth-max <float>\n"
    "  :ibl <on|off|load <path>|intensity <f>|rotate <deg>|cache <dir>|res <u32>>\n"
    "  :brdf <lambert|phong|ggx|disney>\n"
    "  :snapshot [path]\n"
    "  :obj <path> | :gltf <path>\n"
    "  :sky off|on|preetham|hosek-wilkie | :sky-turbidity <f> | :sky-ground <f> | :sky-exposure <f> | :sky-sun "
    "<f>\n"
    "  :fog <on|off> | :fog-density <f> | :fog-g <f> | :fog-steps <u32> | :fog-shadow <on|off> | :fog-temporal "
    "<0..0.9> | :fog-mode <raymarch|froxels> | :fog-preset <low|med|high>\n"
    "  :oit <auto|wboit|dual_source|off> (Order-Independent Transparency)\n"
    "  Lit:  :lit-sun <float> | :lit-ibl <float>\n"
    "  SSAO: :ssao-technique <ssao|gtao> | :ssao-radius <f> | :ssao-intensity <f> | :ssao-composite <on|off> | "
    ":ssao-mul <0..1>\n"
    "  SSGI: :ssgi-steps <u32> | :ssgi-radius <f> | :ssgi-half <on|off> | :ssgi-temporal <on|off> | "
    ":ssgi-temporal-alpha <0..1> | :ssgi-edges <on|off> | :ssgi-upsample-sigma-depth <f> | "
    ":ssgi-upsample-sigma-normal <f>\n"
    "  SSR:  :ssr-max-steps <u32> | :ssr-thickness <f>\n"
    "  P5:   :p5 <cornell|grid|sweep|ssgi-cornell|ssgi-temporal|ssr-glossy|ssr-thickness>\n"
    "  :quit\n";

std::string normalize_command_line(std::string_view line) { return text::to_lower(text::trim(line)); }

bool is_quit_word(std::string_view s) { return s == "quit" || s == "exit" || s == ":quit" || s == ":exit"; }

namespace {

constexpr size_t kReadBlock = 64 * 1024;

// The input ahead of the reader. Blocks are looked at without being taken
// wherever the descriptor allows it (pipes through tee() into a private
// pipe, stream sockets with MSG_PEEK, seekable files with pread()); only the
// bytes of the lines read are taken, so a reader that stops after a line
// leaves the rest of the stream to the host. Other descriptors (a terminal
// hands out one line per read anyway, a packet socket one packet) are read
// block by block.
class Lookahead {
 public:
  explicit Lookahead(int fd) : fd_(fd), block_(kReadBlock) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    if (S_ISFIFO(st.st_mode) && ::pipe2(tap_, O_CLOEXEC) == 0) mode_ = Mode::Pipe;
    else if (S_ISSOCK(st.st_mode) && stream_socket(fd)) mode_ = Mode::Socket;
    else if (S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) >= 0) mode_ = Mode::File;
  }
  ~Lookahead() {
    for (int end : tap_)
      if (end >= 0) ::close(end);
  }
  Lookahead(const Lookahead&) = delete;
  Lookahead& operator=(const Lookahead&) = delete;

  int fd() const { return fd_; }

  // The bytes at the front of the input brought by the last fill() and not
  // taken yet.
  std::string_view held() const { return {block_.data() + start_, held_}; }

  // Brings the next block once held() is empty: its size, 0 at end of
  // input, -1 with errno set when nothing could be read.
  ssize_t fill() {
    start_ = held_ = 0;
    ssize_t n = -1;
    switch (mode_) {
      case Mode::Pipe:
        n = ::tee(fd_, tap_[1], block_.size(), SPLICE_F_NONBLOCK);
        // tee() refused (a kernel's EINVAL, a sandbox's EPERM or ENOSYS):
        // the pipe is read plainly, which reports a real read error itself.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          mode_ = Mode::Plain;
          return fill();
        }
        if (n > 0 && !read_exactly(tap_[0], block_.data(), static_cast<size_t>(n))) n = -1;
        break;
      case Mode::Socket: n = ::recv(fd_, block_.data(), block_.size(), MSG_PEEK); break;
      case Mode::File: n = ::pread(fd_, block_.data(), block_.size(), ::lseek(fd_, 0, SEEK_CUR)); break;
      case Mode::Plain: n = ::read(fd_, block_.data(), block_.size()); break;
    }
    if (n > 0) held_ = static_cast<size_t>(n);
    return n;
  }

  // Takes the first n held bytes from the input.
  bool take(size_t n) {
    bool ok = true;
    switch (mode_) {
      case Mode::Pipe:
      case Mode::Socket: ok = read_exactly(fd_, nullptr, n); break;
      case Mode::File: ok = ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) >= 0; break;
      case Mode::Plain: break;  // read already
    }
    start_ += n;
    held_ -= n;
    return ok;
  }

 private:
  enum class Mode { Pipe, Socket, File, Plain };

  // Only a byte stream can be taken a line at a time: reading part of a
  // datagram or packet drops the rest of it.
  static bool stream_socket(int fd) {
    int type = 0;
    socklen_t size = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
  }

  // Reads n bytes that are known to be there into `out`; a null `out` drops them.
  static bool read_exactly(int fd, char* out, size_t n) {
    char sink[4096];
    while (n > 0) {
      const ssize_t got = ::read(fd, out ? out : sink, out ? n : std::min(n, sizeof sink));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      if (out) out += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }

  int fd_;
  Mode mode_ = Mode::Plain;
  int tap_[2] = {-1, -1};
  std::vector<char> block_;
  size_t start_ = 0, held_ = 0;
};

enum class ReadOutcome { Line, End, Stopped };

// Reads one line (without its line feed), checking the queue before each
// line and between waits so the reader ends with the loop. A line longer
// than kMaxStdinLineBytes is taken to its end but not kept: `too_long` is
// set and `line` is left empty.
ReadOutcome read_line(Lookahead& in, const CommandQueue& queue, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  bool any = false;
  for (;;) {
    if (!queue.is_open()) return ReadOutcome::Stopped;
    if (in.held().empty()) {
      pollfd p{in.fd(), POLLIN, 0};
      const int ready = ::poll(&p, 1, 100);
      if (!queue.is_open()) return ReadOutcome::Stopped;
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      if (ready < 0) return ReadOutcome::End;
      const ssize_t n = in.fill();
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return any ? ReadOutcome::Line : ReadOutcome::End;
    }
    const std::string_view block = in.held();
    const size_t feed = block.find('\n');
    const std::string_view part = block.substr(0, feed);
    if (!too_long && line.size() + part.size() > kMaxStdinLineBytes) {
      too_long = true;
      std::string().swap(line);
    }
    if (!too_long) line.append(part);
    any = true;
    if (!in.take(feed == std::string_view::npos ? block.size() : feed + 1)) return ReadOutcome::End;
    if (feed != std::string_view::npos) return ReadOutcome::Line;
  }
}

}  // namespace

bool occupy_closed_stdin() noexcept {
  if (::fcntl(0, F_GETFD) != -1 || errno != EBADF) return false;
  const int fd = ::open("/dev/null", O_RDONLY);  // the lowest free descriptor: 0
  if (fd > 0) ::close(fd);  // 0 was taken meanwhile by another thread
  return fd == 0;
}

namespace {
[[maybe_unused]] const bool g_stdin_occupied_at_load = occupy_closed_stdin();
}  // namespace

void stdin_reader_main(std::shared_ptr<CommandQueue> queue, int fd) {
  Lookahead input(fd);
  std::string line;
  bool too_long = false;
  for (;;) {
    ReadOutcome outcome = read_line(input, *queue, line, too_long);
    if (outcome != ReadOutcome::Line) return;
    if (too_long) {
      print_line(stderr, "Ignored a line longer than " + std::to_string(kMaxStdinLineBytes) + " bytes");
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!text::valid_utf8(line)) {
      print_line(stderr, "Ignored a line that is not valid UTF-8");
      continue;
    }
    std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    std::string messages;
    grammar::Parsed commands = parse_stdin_command(trimmed, messages);
    std::fputs(messages.c_str(), stdout);
    if (commands) {
      std::fflush(stdout);
      for (ViewerCmd& command : *commands) queue->post(std::move(command));
      continue;
    }
    if (is_quit_word(normalize_command_line(trimmed))) {
      queue->post(cmd::Quit{});
      return;
    }
    std::fputs(kStdinHelpText, stdout);
    std::fflush(stdout);
  }
}

void spawn_stdin_reader(std::shared_ptr<CommandQueue> queue, int fd) {
  try {
    std::thread(stdin_reader_main, std::move(queue), fd).detach();
  } catch (const std::system_error&) {
    throw ReaderSpawnError("failed to spawn thread");
  }
}

}  // namespace mervane::viewer
