#include "viewer/event_loop/stdin_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/utf8.hpp"
#include "viewer/grammar/grammars.hpp"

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

enum class ReadOutcome { Line, End, Stopped };

// Reads one line (without its line feed) a byte at a time, checking the
// queue between waits so the reader ends with the loop.
ReadOutcome read_line(int fd, const CommandQueue& queue, std::string& line) {
  line.clear();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 100);
    if (!queue.is_open()) return ReadOutcome::Stopped;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadOutcome::End;
    }
    if (ready == 0) continue;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line.empty() ? ReadOutcome::End : ReadOutcome::Line;
    if (c == '\n') return ReadOutcome::Line;
    line.push_back(c);
  }
}

}  // namespace

void stdin_reader_main(std::shared_ptr<CommandQueue> queue, int fd) {
  std::string line;
  for (;;) {
    ReadOutcome outcome = read_line(fd, *queue, line);
    if (outcome != ReadOutcome::Line) return;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!text::valid_utf8(line)) return;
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

}  // namespace mervane::viewer
