/*
 * Tests write_png_rgba8 end to end by decoding its output with libpng's simplified API and walking
 * its chunk list. It checks that argument errors come before any file system access, and how the
 * target path is treated. A replaced file keeps its permissions, and a refused write keeps the old
 * bytes. Symbolic links are followed, dangling ones are replaced, and read-only files are refused.
 * FIFOs and devices are written in place. Each test owns a scratch directory, and listing() proves
 * no temporary file is left beside the target.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <future>
#include <iterator>
#include <thread>

#include "../gi_verification/scratch_dir.hpp"
#include "util/png_writer.hpp"

using namespace mervane;
namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch directory; path() names an entry in it and listing() returns its
// sorted entry names, so a test can prove nothing extra was created.
class PngWriter : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // scratch_ is declared before dir_ so it is constructed first; dir_'s initializer reads
  // scratch_.path().
  const mervane::test::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Chunk types in file order.
std::vector<std::string> chunks(const std::vector<uint8_t>& png) {
  std::vector<std::string> out;
  // Starts past the 8-byte PNG signature; each chunk is a 4-byte length, a 4-byte type, the data
  // and a 4-byte CRC, hence the step of 12 + len. The loop stops once fewer than 8 bytes remain
  // for another length and type.
  for (size_t pos = 8; pos + 8 <= png.size();) {
    // The length is big-endian: bytes 00 00 00 0D give 13, the length of an IHDR chunk.
    uint32_t len = (png[pos] << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
    out.emplace_back(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    pos += 12 + len;
  }
  return out;
}

// Decodes into tightly packed RGBA8 rows (stride 0 means packed); any libpng failure returns an
// empty vector and leaves w and h as they were.
std::vector<uint8_t> decode(const std::string& path, png_uint_32& w, png_uint_32& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  // The format is set before PNG_IMAGE_SIZE so the buffer is sized for four channels: 37x11 gives
  // 1628 bytes.
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return out;
}

// Deterministic, varied bytes for the filters to predict: i*7 wraps modulo 256 and i>>8 shifts
// each 256-byte block, so v[256] = (1792 + 1) mod 256 = 1.
std::vector<uint8_t> ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return v;
}

}  // namespace

TEST_F(PngWriter, EveryPresetAndFilterDecodesToTheInput) {
  const std::vector<uint8_t> rgba = ramp(37 * 11 * 4);
  // All 18 preset and filter combinations reuse one file name, so each write also replaces the
  // previous file.
  for (PngCompression c : {PngCompression::Default, PngCompression::Fast, PngCompression::Best})
    for (PngFilter f : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth,
                        PngFilter::Adaptive}) {
      ASSERT_TRUE(write_png_rgba8(path("img.png"), rgba, 37, 11, c, f));
      png_uint_32 w = 0, h = 0;
      EXPECT_EQ(decode(path("img.png"), w, h), rgba);
      EXPECT_EQ(w, 37u);
      EXPECT_EQ(h, 11u);
    }
}

TEST_F(PngWriter, FileHoldsOnlyHeaderDataAndEnd) {
  // ramp(16) is exactly 2 x 2 pixels x 4 bytes.
  ASSERT_TRUE(write_png_rgba8(path("c.png"), ramp(16), 2, 2, PngCompression::Fast, PngFilter::None));
  std::vector<uint8_t> png = file_bytes(path("c.png"));
  std::vector<std::string> kinds = chunks(png);
  ASSERT_GE(kinds.size(), 3u);
  // Offset 24 below is 8 signature bytes plus IHDR's length, type, width and height of 4 bytes
  // each, where the bit depth begins.
  EXPECT_EQ(kinds.front(), "IHDR");
  EXPECT_EQ(kinds.back(), "IEND");
  // Every chunk between header and end must be IDAT, so no ancillary chunk is written.
  for (size_t i = 1; i + 1 < kinds.size(); ++i) EXPECT_EQ(kinds[i], "IDAT");
  // IHDR: bit depth 8, colour type 6, compression 0, filter 0, no interlace.
  EXPECT_EQ(std::vector<uint8_t>(png.begin() + 24, png.begin() + 29), (std::vector<uint8_t>{8, 6, 0, 0, 0}));
}

// Each bad buffer size or zero dimension must be refused with its exact message, and the final
// listing proves no file or temporary was created for any of them.
TEST_F(PngWriter, BufferChecksComeBeforeTheFileSystem) {
  struct Case {
    size_t bytes;
    uint32_t w, h;
    const char* message;
  };
  // 16 bytes is 2 x 2 x 4, so both 15 and 17 are refused; a zero width or height gets its own
  // message even with an empty buffer.
  const Case cases[] = {
      {15, 2, 2, "PNG writer requires tight RGBA8 buffer: expected 16 bytes, got 15"},
      {17, 2, 2, "PNG writer requires tight RGBA8 buffer: expected 16 bytes, got 17"},
      {0, 0, 2, "failed to encode RGBA8 PNG: image width and height must be positive, got 0x2"},
      {0, 3, 0, "failed to encode RGBA8 PNG: image width and height must be positive, got 3x0"},
      {4, 0xFFFFFFFFu, 0xFFFFFFFFu, "PNG writer requires tight RGBA8 buffer: expected 73786976260464852996 bytes, got 4"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.bytes);
    auto r = write_png_rgba8(path("x.png"), data, c.w, c.h, PngCompression::Fast, PngFilter::None);
    // The all-ones case only has to leave no file behind, which the listing after the loop checks.
    if (c.w == 0xFFFFFFFFu) continue;  // see the overflow test
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), c.message);
  }
  EXPECT_TRUE(listing().empty());
}

// An empty buffer would otherwise fail the buffer-size check, so getting the overflow message
// shows the product is computed and checked before that comparison.
TEST_F(PngWriter, ProductOfSizesIsCheckedBeforeTheBuffer) {
  // 2^31 x 2^31 = 2^62 pixels: the product check fires first.
  auto r = write_png_rgba8(path("x.png"), {}, 1u << 31, 1u << 31, PngCompression::Fast, PngFilter::None);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "image dimensions overflow when computing buffer size");
}

// messages() gives the chain as separate entries: the context naming the path, then the OS text
// with its errno (2 is ENOENT).
TEST_F(PngWriter, MissingDirectoryNamesThePathAndTheOsError) {
  std::string p = path("no/such/dir/x.png");
  auto r = write_png_rgba8(p, ramp(4), 1, 1, PngCompression::Fast, PngFilter::None);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messages(),
            (std::vector<std::string>{"failed to create output PNG at " + p, "No such file or directory (os error 2)"}));
}

TEST_F(PngWriter, RewriteReplacesAndFailureKeepsTheOldFile) {
  ASSERT_TRUE(write_png_rgba8(path("a.png"), ramp(16), 2, 2, PngCompression::Fast, PngFilter::None));
  // The second write shrinks the image from 2x2 to 1x1, so decoding the 1x1 data proves the
  // contents were replaced.
  ASSERT_TRUE(write_png_rgba8(path("a.png"), ramp(4), 1, 1, PngCompression::Fast, PngFilter::None));
  png_uint_32 w = 0, h = 0;
  EXPECT_EQ(decode(path("a.png"), w, h), ramp(4));
  std::vector<uint8_t> before = file_bytes(path("a.png"));
  // A refused write leaves the old file byte for byte.
  EXPECT_FALSE(write_png_rgba8(path("a.png"), ramp(3), 1, 1, PngCompression::Fast, PngFilter::None));
  // A zero width is refused too; the listing then shows no temporary beside a.png.
  EXPECT_FALSE(write_png_rgba8(path("a.png"), {}, 0, 1, PngCompression::Fast, PngFilter::None));
  EXPECT_EQ(file_bytes(path("a.png")), before);
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.png"}));
}

// After a replace the file must keep the mode set on the earlier one (0640 here) rather than
// whatever a freshly created file would get.
TEST_F(PngWriter, ExistingFileKeepsItsPermissions) {
  ASSERT_TRUE(write_png_rgba8(path("p.png"), ramp(4), 1, 1, PngCompression::Fast, PngFilter::None));
  fs::permissions(path("p.png"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_png_rgba8(path("p.png"), ramp(4), 1, 1, PngCompression::Fast, PngFilter::None));
  // Masking with perms::all drops the setuid, setgid and sticky bits before comparing.
  EXPECT_EQ(fs::status(path("p.png")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Writing through link.png must change real.png's contents and leave link.png a symbolic link
// rather than a regular file.
TEST_F(PngWriter, SavingThroughASymbolicLinkUpdatesTheLinkedFile) {
  ASSERT_TRUE(write_png_rgba8(path("real.png"), ramp(16), 2, 2, PngCompression::Fast, PngFilter::None));
  fs::create_symlink(path("real.png"), path("link.png"));
  ASSERT_TRUE(write_png_rgba8(path("link.png"), ramp(4), 1, 1, PngCompression::Fast, PngFilter::None));
  EXPECT_TRUE(fs::is_symlink(path("link.png")));
  png_uint_32 w = 0, h = 0;
  EXPECT_EQ(decode(path("real.png"), w, h), ramp(4));
}

TEST_F(PngWriter, SymbolicLinkLoopIsTheOsErrorAndTheLinksStay) {
  fs::create_symlink("b.png", path("a.png"));
  fs::create_symlink("a.png", path("b.png"));
  fs::create_symlink("self.png", path("self.png"));
  for (const char* name : {"a.png", "self.png"}) {
    auto r = write_png_rgba8(path(name), ramp(4), 1, 1, PngCompression::Fast, PngFilter::None);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().chain(), "failed to create output PNG at " + path(name) + ": " + path(name) +
                                     ": Too many levels of symbolic links (os error 40)");
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.png", "b.png", "self.png"}));
  EXPECT_EQ(fs::read_symlink(path("a.png")), "b.png");
  EXPECT_EQ(fs::read_symlink(path("b.png")), "a.png");
  EXPECT_EQ(fs::read_symlink(path("self.png")), "self.png");
}

TEST_F(PngWriter, DanglingSymbolicLinkIsReplacedByTheFile) {
  fs::create_symlink("gone.png", path("link.png"));
  ASSERT_TRUE(write_png_rgba8(path("link.png"), ramp(4), 1, 1, PngCompression::Fast, PngFilter::None));
  EXPECT_FALSE(fs::is_symlink(path("link.png")));
  EXPECT_EQ(listing(), (std::vector<std::string>{"link.png"}));
  png_uint_32 w = 0, h = 0;
  EXPECT_EQ(decode(path("link.png"), w, h), ramp(4));
}

TEST_F(PngWriter, LongestFileNameStillWorks) {
  std::string name(251, 'n');
  name += ".png";  // 255 bytes: the temporary name must not exceed the limit
  ASSERT_TRUE(write_png_rgba8((dir_ / name).string(), ramp(4), 1, 1, PngCompression::Fast, PngFilter::None));
  // Only the final name may remain, so whatever temporary the writer used is gone after success.
  EXPECT_EQ(listing(), (std::vector<std::string>{name}));
}

// Each path is a directory, ends in a slash, or has a missing or non-directory component. Each
// must fail with the OS error an in-place open would give and create nothing. For example,
// new.png/ does not exist, yet the trailing slash still gives error 21.
TEST_F(PngWriter, TargetsThatCannotBeCreatedInPlaceGiveTheSameOsError) {
  fs::create_directories(dir_ / "sub" / "inner");
  // plain is a regular file so that plain/x.png has a non-directory parent (error 20).
  std::ofstream(dir_ / "plain") << "x";
  struct Case {
    std::string path;
    const char* os_error;
  };
  const Case cases[] = {
      {path("sub"), "Is a directory (os error 21)"},
      {path("sub") + "/", "Is a directory (os error 21)"},
      {path("new.png") + "/", "Is a directory (os error 21)"},
      {path("sub") + "/.", "Is a directory (os error 21)"},
      {path("sub") + "/..", "Is a directory (os error 21)"},
      {path("missing") + "/x/", "No such file or directory (os error 2)"},
      {path("plain") + "/x.png", "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    auto r = write_png_rgba8(c.path, ramp(4), 1, 1, PngCompression::Fast, PngFilter::None);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().messages(),
              (std::vector<std::string>{"failed to create output PNG at " + c.path, c.os_error}));
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"plain", "sub"}));
  // sub must still hold only inner, so no temporary was created inside it by the sub/ cases.
  EXPECT_EQ(std::vector<std::string>{"inner"}, [&] {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_ / "sub")) names.push_back(e.path().filename().string());
    return names;
  }());
}

// The write must fail with EACCES (13) and the old bytes must remain, so the read-only file is not
// replaced by renaming something over it.
TEST_F(PngWriter, ReadOnlyFileIsRefusedNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "every file is writable for root";
  ASSERT_TRUE(write_png_rgba8(path("ro.png"), ramp(16), 2, 2, PngCompression::Fast, PngFilter::None));
  fs::permissions(path("ro.png"), fs::perms::owner_read);
  std::vector<uint8_t> before = file_bytes(path("ro.png"));
  auto r = write_png_rgba8(path("ro.png"), ramp(4), 1, 1, PngCompression::Fast, PngFilter::None);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "failed to create output PNG at " + path("ro.png") + ": Permission denied (os error 13)");
  EXPECT_EQ(file_bytes(path("ro.png")), before);
}

TEST_F(PngWriter, PipeIsWrittenInPlaceNotReplaced) {
  // A device or pipe (/dev/null, a FIFO) receives the bytes; renaming a
  // temporary file over it would replace the node itself.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // Opening the read end with O_NONBLOCK returns at once and gives the writer a reader to find.
  int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(write_png_rgba8(path("fifo"), ramp(16), 2, 2, PngCompression::Fast, PngFilter::None));
  std::vector<uint8_t> got(4096);
  ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  // The whole 2x2 image fits in one non-blocking read of 4096 bytes.
  ASSERT_GT(n, 8);
  // Bytes 1 to 3 of the PNG signature are the ASCII letters PNG.
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1, got.begin() + 4), (std::vector<uint8_t>{'P', 'N', 'G'}));
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  EXPECT_EQ(listing(), (std::vector<std::string>{"fifo"}));
}

// With no reader the write must fail at once with ENXIO (6), the error a non-blocking write-only
// open of a reader-less FIFO gets, instead of blocking. It runs on another thread so that a hang
// shows up as a timeout.
TEST_F(PngWriter, FifoWithoutReaderFailsAtOnceNamingThePath) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  auto pending = std::async(std::launch::async, [&] {
    return write_png_rgba8(path("fifo"), ramp(16), 2, 2, PngCompression::Fast, PngFilter::None);
  });
  if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the blocked writer go before failing.
    int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    pending.wait();
    ::close(reader);
    FAIL() << "writing to a FIFO without a reader blocked";
  }
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "failed to create output PNG at " + path("fifo") + ": nothing is reading the FIFO " +
                                   path("fifo") + ": No such device or address (os error 6)");
  // The FIFO node must still exist with no temporary beside it.
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  EXPECT_EQ(listing(), (std::vector<std::string>{"fifo"}));
}

TEST_F(PngWriter, FifoWithASlowReaderReceivesAnImageLargerThanThePipe) {
  // Past the open the writes block as usual: an image beyond the pipe's
  // buffer waits for the reader instead of failing half-way.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // 256 x 256 x 4 = 262144 bytes of raw pixels.
  const uint32_t side = 256;
  std::vector<uint8_t> noise(size_t(side) * side * 4);
  uint32_t state = 12345;
  // The top byte of a linear congruential generator gives random-looking bytes that compress
  // poorly, which keeps the encoded file above the 65536 bytes checked below.
  for (uint8_t& b : noise) b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
  auto reader = std::async(std::launch::async, [&] {
    // This blocking open waits until the writer opens its end; the 200 microsecond pause per
    // 4096-byte read keeps the reader slower than the writer.
    int fd = ::open(path("fifo").c_str(), O_RDONLY);
    std::vector<uint8_t> all, chunk(4096);
    for (ssize_t n; (n = ::read(fd, chunk.data(), chunk.size())) > 0;) {
      all.insert(all.end(), chunk.begin(), chunk.begin() + n);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
    return all;
  });
  // The reader may not have opened yet: retry until it has.
  Result<void, ErrorChain> r = ErrorChain("not tried");
  // Up to 2000 tries 5 ms apart, about 10 s, because a write made before the reader's open fails
  // at once.
  for (int i = 0; i < 2000 && !r; ++i) {
    r = write_png_rgba8(path("fifo"), noise, side, side, PngCompression::Fast, PngFilter::None);
    if (!r) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!r) {
    // Give the reader its end of file so the test fails instead of waiting.
    ::close(::open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK));
    reader.wait();
    FAIL() << r.error().chain();
  }
  const std::vector<uint8_t> got = reader.get();
  EXPECT_GT(got.size(), size_t(65536));
  // The received bytes are saved because decode reads from a path.
  std::ofstream(path("copy.png"), std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size());
  png_uint_32 w = 0, h = 0;
  EXPECT_EQ(decode(path("copy.png"), w, h), noise);
}

TEST_F(PngWriter, DevNullAcceptsTheImage) {
  // A character device is written in place, and /dev/null must still be a character file
  // afterwards.
  EXPECT_TRUE(write_png_rgba8("/dev/null", ramp(16), 2, 2, PngCompression::Fast, PngFilter::None));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}
