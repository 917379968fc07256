#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "../util/sanitizer.hpp"
#include "util/utf8.hpp"
#include "viewer/event_loop/stdin_reader.hpp"

namespace mervane::viewer {
namespace {

TEST(CommandLine, NormalisationTrimsUnicodeSpaceAndLowerCases) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"  QUIT  ", "quit"},
      {"\t:VIZ NORMAL \xe3\x80\x80", ":viz normal"},          // U+3000 trimmed
      {"\xc2\xa0:Obj C:\\Data\\Model.OBJ", ":obj c:\\data\\model.obj"},
      {"\xc3\x84PFEL \xce\xa3", "\xc3\xa4pfel \xcf\x83"},      // Ä -> ä, Σ -> σ
      {"\xc4\xb0", "i\xcc\x87"},                               // İ -> i + combining dot
      {" \t ", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(normalize_command_line(k.line), k.expected) << k.line;
}

TEST(CommandLine, QuitWordsAreWholeLinesOnly) {
  for (const char* word : {"quit", "exit", ":quit", ":exit"}) EXPECT_TRUE(is_quit_word(word));
  for (const char* other : {"quit now", "quit:", "q", ""}) EXPECT_FALSE(is_quit_word(other));
}

TEST(CommandLine, HelpTextHasSeventeenLinesOf1141Bytes) {
  std::string help = kStdinHelpText;
  EXPECT_EQ(help.size(), 1141u);
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 17);
  EXPECT_TRUE(help.ends_with("\n  :quit\n"));
}

// Runs the reader over a descriptor of kind `source` holding `input` (written
// by a thread, so inputs larger than a pipe's buffer fit); returns what is
// left in it afterwards, the commands posted and what was printed.
enum class Source { Pipe, File, Socket };
constexpr Source kSources[] = {Source::Pipe, Source::File, Source::Socket};
const char* source_name(Source s) { return s == Source::Pipe ? "pipe" : s == Source::File ? "file" : "socket"; }

struct ReaderRun {
  std::string left;
  std::vector<ViewerCmd> posted;
  std::string printed, errors;
};

bool write_all(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

ReaderRun run_reader(const std::string& input, Source source = Source::Pipe, bool close_queue_first = false) {
  int fds[2] = {-1, -1};
  std::thread writer;
  if (source == Source::File) {
    fds[0] = memfd_create("stdin", 0);
    EXPECT_TRUE(write_all(fds[0], input));
    lseek(fds[0], 0, SEEK_SET);
  } else {
    EXPECT_EQ(source == Source::Pipe ? pipe(fds) : socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    writer = std::thread([&input, fd = fds[1]] {
      write_all(fd, input);
      close(fd);
    });
  }
  auto queue = std::make_shared<CommandQueue>(nullptr);
  if (close_queue_first) queue->close();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  stdin_reader_main(queue, fds[0]);
  ReaderRun run;
  run.printed = testing::internal::GetCapturedStdout();
  run.errors = testing::internal::GetCapturedStderr();
  if (writer.joinable()) writer.join();
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) run.left.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  run.posted = queue->drain();
  return run;
}

TEST(StdinReader, QuitWordPostsQuitAndLeavesTheRestUnread) {
  for (Source source : kSources) {
    SCOPED_TRACE(source_name(source));
    ReaderRun run = run_reader("\r\n   \n  :Exit \r\nfor the host\n", source);
    ASSERT_EQ(run.posted.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cmd::Quit>(run.posted[0]));
    EXPECT_EQ(run.left, "for the host\n");
    EXPECT_EQ(run.printed, "");
  }
}

TEST(StdinReader, UnmatchedLinePrintsHelpAndEndOfInputPostsNothing) {
  ReaderRun run = run_reader("hello\nquit now");
  EXPECT_TRUE(run.posted.empty());
  EXPECT_EQ(run.printed, std::string(kStdinHelpText) + kStdinHelpText);
}

// Lines that are not UTF-8, or longer than the cap, are reported and
// skipped; the lines after them still run, and the reader still stops
// right after its quit word.
TEST(StdinReader, BadLinesAreReportedAndReadingGoesOn) {
  const std::string longest(kMaxStdinLineBytes, 'x');
  struct Case {
    const char* name;
    std::string bad;
    const char* report;
    bool help;  // the bad line itself reaches the grammar
  } cases[] = {
      {"not UTF-8", "\xff\xfe", "Ignored a line that is not valid UTF-8\n", false},
      {"cut sequence", ":obj caf\xc3", "Ignored a line that is not valid UTF-8\n", false},
      {"one byte too long", longest + "y", "Ignored a line longer than 1048576 bytes\n", false},
      {"far too long", longest + longest + longest, "Ignored a line longer than 1048576 bytes\n", false},
      {"longest kept", longest, "", true},
      {"character across a 64 KiB read", std::string(65535, 'x') + "\xc3\xa9", "", true},
  };
  for (const Case& c : cases) {
    for (Source source : kSources) {
      SCOPED_TRACE(std::string(c.name) + " via " + source_name(source));
      ReaderRun run = run_reader(c.bad + "\n:viz normal\nquit\nfor the host\n", source);
      ASSERT_EQ(run.posted.size(), 2u);
      EXPECT_TRUE(std::holds_alternative<cmd::SetViz>(run.posted[0]));
      EXPECT_TRUE(std::holds_alternative<cmd::Quit>(run.posted[1]));
      EXPECT_EQ(run.errors, c.report);
      EXPECT_EQ(run.printed, c.help ? kStdinHelpText : "");
      EXPECT_EQ(run.left, "for the host\n");
    }
  }
}

TEST(StdinReader, AnEndlessLineWithoutFeedEndsWithOneReport) {
  ReaderRun run = run_reader(std::string(3 * kMaxStdinLineBytes + 5, 'q'));
  EXPECT_TRUE(run.posted.empty());
  EXPECT_EQ(run.errors, "Ignored a line longer than 1048576 bytes\n");
  EXPECT_EQ(run.left, "");
}

// A packet socket: a packet is read whole (reading part of it would drop the
// rest), lines are taken from it in turn and the next packet stays unread.
TEST(StdinReader, PacketSocketIsReadAPacketAtATime) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  for (const char* packet : {":viz normal\nquit\n", "for the host\n"})
    ASSERT_EQ(send(fds[1], packet, strlen(packet), 0), static_cast<ssize_t>(strlen(packet)));
  close(fds[1]);
  auto queue = std::make_shared<CommandQueue>(nullptr);
  stdin_reader_main(queue, fds[0]);
  const std::vector<ViewerCmd> posted = queue->drain();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<cmd::SetViz>(posted[0]));
  EXPECT_TRUE(std::holds_alternative<cmd::Quit>(posted[1]));
  char left[64];
  EXPECT_EQ(std::string(left, std::max<ssize_t>(read(fds[0], left, sizeof left), 0)), "for the host\n");
  close(fds[0]);
}

TEST(StdinReader, EndsWhenTheLoopHasClosedTheQueue) {
  ReaderRun run = run_reader("quit\n", Source::Pipe, /*close_queue_first=*/true);
  EXPECT_TRUE(run.posted.empty());
  EXPECT_EQ(run.left, "quit\n");
}

// The loop closes the queue while the reader waits for the rest of a line
// on an input that stays open: the reader ends within a few polls (the
// writer end is closed after a generous wait only so that a reader that
// never looks at the queue fails the test instead of hanging it).
TEST(StdinReader, EndsWhenTheLoopClosesTheQueueWhileItWaits) {
  for (Source source : {Source::Pipe, Source::Socket}) {
    SCOPED_TRACE(source_name(source));
    int fds[2];
    ASSERT_EQ(source == Source::Pipe ? pipe(fds) : socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_TRUE(write_all(fds[1], ":viz normal\n:viz"));
    auto queue = std::make_shared<CommandQueue>(nullptr);
    std::promise<void> ended;
    std::future<void> reader_ended = ended.get_future();
    std::thread reader([&] {
      stdin_reader_main(queue, fds[0]);
      ended.set_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue->close();
    EXPECT_TRUE(reader_ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        << "the reader went on waiting after the queue was closed";
    close(fds[1]);
    reader.join();
    close(fds[0]);
  }
}

// A system that refuses tee() (a sandbox's filter gives EPERM or ENOSYS, a
// kernel EINVAL): the pipe is read plainly and every line still runs. The
// refusal is made with a seccomp filter in a child.
TEST(StdinReaderDeathTest, APipeThatCannotBeTeedIsReadPlainly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int refusal : {EINVAL, EPERM, ENOSYS}) {
    SCOPED_TRACE(refusal);
    auto read_without_tee = [refusal] {
      sock_filter filter[] = {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tee, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(refusal)),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      };
      sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
      if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        std::_Exit(4);
      int fds[2];
      if (pipe(fds) != 0 || !write_all(fds[1], ":viz normal\nquit\n")) std::_Exit(4);
      close(fds[1]);
      auto queue = std::make_shared<CommandQueue>(nullptr);
      stdin_reader_main(queue, fds[0]);
      const std::vector<ViewerCmd> posted = queue->drain();
      const bool both = posted.size() == 2 && std::holds_alternative<cmd::SetViz>(posted[0]) &&
                        std::holds_alternative<cmd::Quit>(posted[1]);
      std::_Exit(both ? 0 : 3);
    };
    EXPECT_EXIT(read_without_tee(), ::testing::ExitedWithCode(0), "");
  }
}

// In a child whose address space has no room for another thread's stack,
// starting the reader is the fatal error "failed to spawn thread" (the
// binding layer's panic), not the system's own text.
TEST(StdinReaderDeathTest, AThreadThatCannotStartIsFailedToSpawnThread) {
  // The sanitizers' shadow memory does not fit under the cap.
  if (test::sanitizer_run()) GTEST_SKIP() << "caps the address space";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto spawn = [] {
    // Threads get 8 MiB stacks whatever `ulimit -s` says, above the room left.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t{8} << 20);
    pthread_setattr_default_np(&attr);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (1u << 20);  // below one 8 MiB stack
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(4);
    try {
      spawn_stdin_reader(std::make_shared<CommandQueue>(nullptr), fds[0]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "caught: %s\n", e.what());
      std::_Exit(dynamic_cast<const ReaderSpawnError*>(&e) ? 0 : 3);
    }
    std::_Exit(2);
  };
  EXPECT_EXIT(spawn(), ::testing::ExitedWithCode(0), "caught: failed to spawn thread\n");
}

TEST(CommandQueue, PostAfterCloseFailsAndWakesNoMore) {
  int wakes = 0;
  CommandQueue queue([&] { ++wakes; });
  EXPECT_TRUE(queue.post(cmd::Quit{}));
  queue.close();
  EXPECT_FALSE(queue.post(cmd::Quit{}));
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(queue.drain().empty());
}

}  // namespace
}  // namespace mervane::viewer
