/*
 * Tests the shared rules of the three file-reading entry points: each refuses missing paths,
 * directories, FIFOs and names with NUL bytes with the same message; whole-file reads enforce a
 * byte limit and text reads UTF-8; and FileReader's buffered line and exact reads track the bytes
 * left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../gi_verification/scratch_dir.hpp"
#include "image_fixtures.hpp"
#include "util/file_reader.hpp"
#include "util/input_file.hpp"

using namespace mervane;
using mervane::test::ScratchDir;
using mervane::test::write_bytes;

TEST(InputFile, EveryWayInRefusesWhatIsNotARegularFileBeforeReading) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);  // no writer: a blocking open or read would hang
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.file("missing"), "No such file or directory (os error 2)"},
      {dir.path(), "Is a directory (os error 21)"},
      {dir.file("fifo"), "not a regular file"},
      {dir.file("a") + std::string(1, '\0') + "b", "file name contained an unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto opened = InputFile::open(c.path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, c.message);
    auto whole = read_whole_file(c.path);
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().message, c.message);
    auto buffered = FileReader::open(c.path);
    ASSERT_FALSE(buffered.ok());
    EXPECT_EQ(buffered.error().message, c.message);
  }
}

TEST(InputFile, WholeReadsHonourTheSizeLimit) {
  ScratchDir dir;
  write_bytes(dir.file("ten"), std::vector<uint8_t>(10, 7));
  write_bytes(dir.file("empty"), {});
  EXPECT_EQ(read_whole_file(dir.file("ten"), 10).value(), std::vector<uint8_t>(10, 7));
  EXPECT_TRUE(read_whole_file(dir.file("empty"), 0).value().empty());
  // The limit is inclusive: 10 bytes pass a limit of 10 and fail one of 9, as InvalidData.
  auto over = read_whole_file(dir.file("ten"), 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, IoError::Kind::InvalidData);
  EXPECT_EQ(over.error().message, "file of 10 bytes exceeds the limit of 9 bytes");
}

TEST(InputFile, TextReadsRefuseWhatIsNotUtf8) {
  ScratchDir dir;
  write_bytes(dir.file("ok"), {'h', 0xC3, 0xA9});
  // 0xC3 starts a two-byte UTF-8 sequence, so a file ending right after it is invalid.
  write_bytes(dir.file("bad"), {'h', 0xC3});
  EXPECT_EQ(read_text_file(dir.file("ok")).value(), "h\xC3\xA9");
  auto bad = read_text_file(dir.file("bad"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, IoError::Kind::InvalidData);
  EXPECT_EQ(bad.error().message, "stream did not contain valid UTF-8");
  auto over = read_text_file(dir.file("ok"), 2);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "file of 3 bytes exceeds the limit of 2 bytes");
}

TEST(FileReader, LinesAndExactReadsAcrossBufferEdgesCountTheBytesLeft) {
  ScratchDir dir;
  write_bytes(dir.file("f"), {'a', 'b', '\n', 'c', 'd', 'e', 'f', 'g'});
  // With a 3-byte buffer, both the line and the 4-byte exact read must span refills.
  auto r = FileReader::open(dir.file("f"), 3);  // a buffer smaller than the content
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->remaining(), 8u);
  std::string line;
  EXPECT_EQ(r->read_line(line, 16).value(), 3u);
  EXPECT_EQ(line, "ab\n");
  EXPECT_EQ(r->remaining(), 5u);
  char four[4];
  ASSERT_TRUE(r->read_exact(four, 4).ok());
  EXPECT_EQ(std::string(four, 4), "cdef");
  EXPECT_EQ(r->remaining(), 1u);
  // Only one byte is left, so asking for 2 fails; at end of file read_line returns 0 bytes rather
  // than an error.
  auto short_read = r->read_exact(four, 2);
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.error().message, "unexpected end of file");
  EXPECT_EQ(r->read_line(line, 16).value(), 0u);
}

TEST(FileReader, RefusesALineLongerThanItsLimit) {
  ScratchDir dir;
  write_bytes(dir.file("f"), std::vector<uint8_t>(20, 'x'));
  auto r = FileReader::open(dir.file("f"), 8);
  std::string line;
  // Twenty bytes with no newline cannot fit a 12-byte line, so the read fails rather than
  // returning a partial line.
  auto long_line = r->read_line(line, 12);
  ASSERT_FALSE(long_line.ok());
  EXPECT_EQ(long_line.error().message, "line longer than 12 bytes");
}
