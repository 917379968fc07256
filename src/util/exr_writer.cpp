/*
 * Writes float planes as a tiled OpenEXR file through an AtomicFile. write_exr_channels checks
 * sample counts and names, then builds a header and frame buffer over the caller's planes. The
 * codec writes every tile to a FileStream over the temporary file, and the file is committed only
 * if no step failed. The interleaved front ends split per-pixel data into planes named by
 * exr_channel_names. Before the first write, the codec's global pool is switched once to a
 * provider that runs tile tasks on the process pool.
 */
#include "util/exr_writer.hpp"

#include <OpenEXR/IlmThreadPool.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "util/atomic_file.hpp"
#include "util/process_pool.hpp"

namespace mervane {
namespace {

// The codec's output stream over the temporary file.
class FileStream : public Imf::OStream {
 public:
  // Holds the FILE* but never closes it. Failures are thrown because the codec's stream interface
  // has no return codes; write_exr_channels catches them.
  FileStream(FILE* file, const std::string& name) : Imf::OStream(name.c_str()), file_(file) {}
  void write(const char c[], int n) override {
    if (n > 0 && std::fwrite(c, 1, static_cast<size_t>(n), file_) != static_cast<size_t>(n))
      throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
  }
  uint64_t tellp() override {
    off_t pos = ::ftello(file_);
    if (pos < 0) throw std::runtime_error(std::string("tell failed: ") + std::strerror(errno));
    return static_cast<uint64_t>(pos);
  }
  void seekp(uint64_t pos) override {
    if (::fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0)
      throw std::runtime_error(std::string("seek failed: ") + std::strerror(errno));
  }

 private:
  FILE* file_;
};

// The codec compresses tiles on the process's worker pool, which a forked
// child starts anew. The codec's own pool keeps threads that a child lacks:
// there a write waited for them for ever and exit crashed joining them.
class ProcessPoolProvider final : public IlmThread::ThreadPoolProvider {
 public:
  // At least 1, since hardware_concurrency may return 0. setNumThreads is ignored because the
  // process pool sets its own size.
  int numThreads() const override { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }
  void setNumThreads(int) override {}
  void addTask(IlmThread::Task* task) override {
    ThreadPool* pool = process_pool();
    // With no pool, or when submit refuses the task, it runs inline on this thread, so every task
    // still reaches finishOneTask.
    if (!pool || !pool->submit([task] { run(task); })) run(task);
  }
  void finish() override {}  // each write waits for its own tasks

 private:
  // As the codec's own workers do it.
  static void run(IlmThread::Task* task) noexcept {
    // The group is read first because the task is deleted before the group is told. finishOneTask
    // comes last, so a waiting write resumes only after the task is gone.
    IlmThread::TaskGroup* group = task->group();
    try {
      task->execute();
    } catch (...) {
      // the codec's tasks keep their failures for the write to report
    }
    delete task;
    group->finishOneTask();
  }
};

void ensure_thread_pool() {
  static std::once_flag once;
  // call_once installs the provider once per process; the codec's global pool is handed the new
  // object.
  std::call_once(once, [] { IlmThread::ThreadPool::globalThreadPool().setThreadProvider(new ProcessPoolProvider); });
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at byte i and its length (a malformed byte counts
// as a one-byte non-space).
std::pair<char32_t, size_t> decode_at(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte sets the length, and continuation or 0xF8+ lead bytes give 0. Example: C3 A9
  // gives len 2 and cp (0x03 << 6) | 0x29 = 0xE9.
  size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  // A sequence cut off by the end of the text is also one byte of U+FFFD, so scanning resumes at
  // the next byte.
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

// UTF-8 to one byte per character; false for characters above U+00FF or
// malformed text.
bool to_latin1(std::string_view utf8, std::string& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    auto [cp, len] = decode_at(utf8, i);
    // The U+FFFD returned for malformed bytes is above 0xFF, so malformed text fails here as well.
    if (cp > 0xFF) return false;
    out.push_back(static_cast<char>(cp));
    i += len;
  }
  return true;
}

ChainResult<void> write_interleaved(const std::string& path, uint32_t width, uint32_t height,
                                    std::span<const float> data, std::string_view prefix, size_t channels,
                                    const char* kind) {
  // Computed in 64 bits so the product cannot wrap before the size check; 1920x1080 RGBA expects
  // 8294400 floats.
  uint64_t expected = uint64_t(width) * height * channels;
  if (data.size() != expected)
    return ErrorChain(std::string("expected ") + kind + " buffer with " + std::to_string(expected) +
                      " floats, got " + std::to_string(data.size()));
  auto names = exr_channel_names(prefix, channels);
  if (!names) return ErrorChain(names.error());
  size_t pixels = size_t(width) * height;
  std::vector<ExrChannel> planes(channels);
  for (size_t c = 0; c < channels; ++c) {
    planes[c].name = (*names)[c].first;
    planes[c].linear = (*names)[c].second;
    planes[c].samples.resize(pixels);
  }
  // De-interleaves: float c of pixel i sits at i * channels + c, so RGBA pixel 2's alpha is
  // data[11].
  for (size_t i = 0; i < pixels; ++i)
    for (size_t c = 0; c < channels; ++c) planes[c].samples[i] = data[i * channels + c];
  return write_exr_channels(path, width, height, std::move(planes));
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  size_t b = 0;
  while (b < text.size()) {
    auto [cp, len] = decode_at(text, b);
    if (!is_white_space(cp)) break;
    b += len;
  }
  size_t e = text.size();
  // From the back, it steps over at most three continuation bytes to the last character's first
  // byte. Trimming stops if that sequence does not end exactly at e, so a malformed tail is kept.
  while (e > b) {
    size_t start = e - 1;  // back to the first byte of the last character
    while (start > b && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && e - start < 4) --start;
    auto [cp, len] = decode_at(text, start);
    if (start + len != e || !is_white_space(cp)) break;
    e = start;
  }
  return text.substr(b, e - b);
}

Result<std::vector<std::pair<std::string, bool>>, std::string> exr_channel_names(std::string_view prefix,
                                                                                 size_t channels) {
  std::string p(trim_whitespace(prefix));
  if (p.empty()) return std::string("EXR channel prefix must be non-empty");
  // Case is folded only for ASCII letters, so "Depth" and "NORMAL" match but other bytes must be
  // equal.
  auto equals_ascii_ci = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             auto lx = (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x;
             auto ly = (y >= 'A' && y <= 'Z') ? char(y - 'A' + 'a') : y;
             return lx == ly;
           });
  };
  std::vector<std::pair<std::string, bool>> out;
  switch (channels) {
    // "depth" in any ASCII case keeps its written case and gains ".Z", so "Depth" gives "Depth.Z".
    // Other prefixes stand alone, and the single channel is flagged linear.
    case 1: out.push_back({equals_ascii_ci(p, "depth") ? p + ".Z" : p, true}); break;
    case 3: {
      const char* axes = equals_ascii_ci(p, "normal") ? "XYZ" : "RGB";
      for (int i = 0; i < 3; ++i) out.push_back({p + "." + axes[i], false});
      break;
    }
    case 4:
      for (const char* c : {"R", "G", "B"}) out.push_back({p + "." + c, false});
      out.push_back({p + ".A", true});
      break;
    default: return "unsupported EXR channel count: " + std::to_string(channels);
  }
  return out;
}

ChainResult<void> write_exr_channels(const std::string& path, uint32_t width, uint32_t height,
                                     std::vector<ExrChannel> channels) {
  if (width == 0 || height == 0) return ErrorChain("EXR dimensions must be positive");
  if (channels.empty()) return ErrorChain("EXR requires at least one channel");
  uint64_t pixels = uint64_t(width) * height;
  std::vector<std::string> stored(channels.size());
  std::set<std::string> seen;
  for (size_t i = 0; i < channels.size(); ++i) {
    const ExrChannel& ch = channels[i];
    if (ch.samples.size() != pixels)
      return ErrorChain("channel " + ch.name + " expected " + std::to_string(pixels) + " samples, got " +
                        std::to_string(ch.samples.size()));
    // Names are stored one byte per character in at most 255 bytes; a longer
    // or repeated name would be cut or merged by the codec.
    if (!to_latin1(ch.name, stored[i]) || stored[i].empty() || stored[i].size() > 255 ||
        !seen.insert(stored[i]).second)
      return ErrorChain("invalid EXR channel name: " + ch.name);
  }
  // The codec takes int sizes, so each side must fit INT_MAX before the casts below.
  if (width > uint32_t(INT_MAX) || height > uint32_t(INT_MAX))
    return ErrorChain("failed to write EXR to " + path, "image " + std::to_string(width) + "x" +
                                                            std::to_string(height) + " exceeds the EXR size limit");

  ensure_thread_pool();
  auto file = AtomicFile::create(path, 1 << 16);
  if (!file) return ErrorChain("failed to write EXR to " + path, file.error().display());
  try {
    Imf::Header header(static_cast<int>(width), static_cast<int>(height));
    header.compression() = Imf::RLE_COMPRESSION;
    header.lineOrder() = Imf::RANDOM_Y;
    header.setTileDescription(Imf::TileDescription(64, 64, Imf::ONE_LEVEL));
    Imf::FrameBuffer frame;
    // Each plane is packed row by row: x stride one float, y stride one row. The slices point into
    // channels, which must outlive writeTiles.
    const size_t row_bytes = sizeof(float) * width;
    for (size_t i = 0; i < channels.size(); ++i) {
      header.channels().insert(stored[i], Imf::Channel(Imf::FLOAT, 1, 1, channels[i].linear));
      frame.insert(stored[i], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(channels[i].samples.data()),
                                         sizeof(float), row_bytes));
    }
    FileStream stream(file->stream(), path);
    Imf::TiledOutputFile out(stream, header);
    out.setFrameBuffer(frame);
    // Writes every tile in one call; 100x70 with 64x64 tiles spans tiles 0..1 by 0..1.
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
  } catch (const std::exception& e) {
    return ErrorChain("failed to write EXR to " + path, e.what());
  }
  if (auto done = file->commit(); !done) return ErrorChain("failed to write EXR to " + path, done.error().display());
  return {};
}

ChainResult<void> write_exr_rgba(const std::string& path, uint32_t width, uint32_t height,
                                 std::span<const float> data, std::string_view prefix) {
  return write_interleaved(path, width, height, data, prefix, 4, "RGBA");
}

ChainResult<void> write_exr_rgb(const std::string& path, uint32_t width, uint32_t height,
                                std::span<const float> data, std::string_view prefix) {
  return write_interleaved(path, width, height, data, prefix, 3, "RGB");
}

ChainResult<void> write_exr_scalar(const std::string& path, uint32_t width, uint32_t height,
                                   std::span<const float> data, std::string_view prefix) {
  return write_interleaved(path, width, height, data, prefix, 1, "scalar");
}

}  // namespace mervane
