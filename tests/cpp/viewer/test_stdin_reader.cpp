#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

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

// Runs the reader over a pipe holding `input`; returns what is left in the
// pipe afterwards and the commands posted.
struct ReaderRun {
  std::string left;
  std::vector<ViewerCmd> posted;
  std::string printed;
};

ReaderRun run_reader(const std::string& input, bool close_queue_first = false) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  auto queue = std::make_shared<CommandQueue>(nullptr);
  if (close_queue_first) queue->close();
  testing::internal::CaptureStdout();
  stdin_reader_main(queue, fds[0]);
  ReaderRun run;
  run.printed = testing::internal::GetCapturedStdout();
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) run.left.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  run.posted = queue->drain();
  return run;
}

TEST(StdinReader, QuitWordPostsQuitAndLeavesTheRestUnread) {
  ReaderRun run = run_reader("\r\n   \n  :Exit \r\nfor the host\n");
  ASSERT_EQ(run.posted.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<cmd::Quit>(run.posted[0]));
  EXPECT_EQ(run.left, "for the host\n");
  EXPECT_EQ(run.printed, "");
}

TEST(StdinReader, UnmatchedLinePrintsHelpAndEndOfInputPostsNothing) {
  ReaderRun run = run_reader("hello\nquit now");
  EXPECT_TRUE(run.posted.empty());
  EXPECT_EQ(run.printed, std::string(kStdinHelpText) + kStdinHelpText);
}

TEST(StdinReader, InvalidUtf8EndsTheReaderSilently) {
  ReaderRun run = run_reader("\xff\xfe\nquit\n");
  EXPECT_TRUE(run.posted.empty());
  EXPECT_EQ(run.printed, "");
  EXPECT_EQ(run.left, "quit\n");
}

TEST(StdinReader, EndsWhenTheLoopHasClosedTheQueue) {
  ReaderRun run = run_reader("quit\n", /*close_queue_first=*/true);
  EXPECT_TRUE(run.posted.empty());
  EXPECT_EQ(run.left, "quit\n");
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
