#include "formats/hdr_reader.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>

#include "util/file_reader.hpp"
#include "util/utf8.hpp"

namespace mervane::formats {
namespace {

RenderError upload(std::string m) { return RenderError::upload(std::move(m)); }
RenderError io(std::string context, const IoError& e) {
  return RenderError::io(IoError{e.kind, std::move(context) + e.message});
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// An optional '+' and decimal digits, within u32.
bool parse_u32(std::string_view s, uint32_t& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

// The fewest bytes a scanline of `width` pixels can take: flat pixels, or
// four run-length planes of repeat runs of at most 127 values.
uint64_t min_row_bytes(uint64_t width) {
  const uint64_t rle = 4 + 4 * 2 * ((width + 126) / 127);
  return std::min(width * 4, rle);
}

void append_pixels(const uint8_t* rgbe, uint32_t count, std::vector<float>& out) {
  for (uint32_t i = 0; i < count; ++i, rgbe += 4) {
    if (rgbe[3] == 0) {
      out.insert(out.end(), {0.0f, 0.0f, 0.0f});
      continue;
    }
    const float f = std::ldexp(1.0f, static_cast<int>(rgbe[3]) - 136);
    out.insert(out.end(), {rgbe[0] * f, rgbe[1] * f, rgbe[2] * f});
  }
}

// One run-length row: four planes R, G, B, E of `width` bytes each, then
// interleaved into `row` (width * 4 bytes).
Result<void> read_rle_row(FileReader& r, uint32_t width, std::vector<uint8_t>& planes, std::vector<uint8_t>& row) {
  for (uint32_t p = 0; p < 4; ++p) {
    uint8_t* plane = planes.data() + static_cast<size_t>(p) * width;
    uint32_t x = 0;
    while (x < width) {
      uint8_t count = 0;
      if (auto st = r.read_exact(&count, 1); !st) return io("Failed to read RLE run info: ", st.error());
      if (count > 128) {
        const uint32_t n = count - 128u;
        if (static_cast<uint64_t>(x) + n > width) return upload("HDR RLE run exceeds scanline width");
        uint8_t value = 0;
        if (auto st = r.read_exact(&value, 1); !st) return io("Failed to read RLE repeat value: ", st.error());
        std::fill_n(plane + x, n, value);
        x += n;
      } else {
        if (static_cast<uint64_t>(x) + count > width) return upload("HDR literal run exceeds scanline width");
        if (auto st = r.read_exact(plane + x, count); !st) return io("Failed to read literal value: ", st.error());
        x += count;
      }
    }
  }
  for (uint32_t x = 0; x < width; ++x)
    for (uint32_t p = 0; p < 4; ++p) row[static_cast<size_t>(x) * 4 + p] = planes[static_cast<size_t>(p) * width + x];
  return {};
}

}  // namespace

Result<HdrImage> load_hdr(const std::string& path) {
  auto opened = FileReader::open(path);
  if (!opened) return io("Failed to open HDR file: ", opened.error());
  FileReader& r = *opened;
  std::string line;

  // Magic line.
  if (auto n = r.read_text_line(line, kHdrMaxHeaderLine); !n) return io("Failed to read HDR header: ", n.error());
  const bool magic = (line.size() >= 10 && starts_with(line, "#?RADIANCE")) ||
                     (line.size() >= 6 && starts_with(line, "#?RGBE"));
  if (!magic) return upload("Invalid HDR file: missing magic header");

  // Header lines up to an empty line or the end of the file.
  bool format_seen = false;
  while (true) {
    auto n = r.read_text_line(line, kHdrMaxHeaderLine);
    if (!n) return io("Failed to read HDR header: ", n.error());
    if (*n == 0) break;
    const std::string_view t = text::trim(line);
    if (t.empty()) break;
    if (starts_with(t, "FORMAT=")) {
      if (t != "FORMAT=32-bit_rle_rgbe" && t != "FORMAT=32-bit_rle_xyze")
        return upload("Unsupported HDR format: " + std::string(t));
      format_seen = true;
    }
  }
  if (!format_seen) return upload("HDR file missing FORMAT specification");

  // Resolution line: "-Y <height> +X <width>"; the axis signs are not read.
  if (auto n = r.read_text_line(line, kHdrMaxHeaderLine); !n) return io("Failed to read HDR resolution: ", n.error());
  const std::string_view res = text::trim(line);
  const auto tokens = text::split_whitespace(res);
  if (tokens.size() != 4) return upload("Invalid HDR resolution line: " + std::string(res));
  uint32_t height = 0, width = 0;
  if (!parse_u32(tokens[1], height)) return upload("Invalid HDR height: " + std::string(tokens[1]));
  if (!parse_u32(tokens[3], width)) return upload("Invalid HDR width: " + std::string(tokens[3]));
  if (height == 0 || width == 0) return upload("HDR image dimensions cannot be zero");

  // A declared size whose pixel memory is large and that the rest of the
  // file cannot hold is refused before that memory is taken. Smaller ones
  // are read until the data runs out, which names the row or step.
  const uint64_t need = static_cast<uint64_t>(height) * min_row_bytes(width);
  // 128-bit: width * height * 12 can pass 2^64.
  const unsigned __int128 memory =
      static_cast<unsigned __int128>(width) * 4 + static_cast<unsigned __int128>(width) * height * 12;
  if (const uint64_t left = r.remaining(); need > left && memory > kHdrEagerBytes)
    return upload("HDR image " + std::to_string(width) + "x" + std::to_string(height) + " needs at least " +
                  std::to_string(need) + " bytes of pixel data, the file holds " + std::to_string(left));

  HdrImage img;
  img.width = width;
  img.height = height;
  std::vector<uint8_t> row, planes;
  try {
    img.data.reserve(static_cast<size_t>(width) * height * 3);
    row.resize(static_cast<size_t>(width) * 4);
  } catch (const std::exception&) {  // bad_alloc, or length_error beyond the vector's maximum
    return upload("HDR image " + std::to_string(width) + "x" + std::to_string(height) + " is too large to decode");
  }

  for (uint32_t y = 0; y < height; ++y) {
    uint8_t head[4];
    if (auto st = r.read_exact(head, 4); !st)
      return io("Failed to read scanline header at row " + std::to_string(y) + ": ", st.error());
    if (head[0] == 2 && head[1] == 2 && head[2] == ((width >> 8) & 0xFF) && head[3] == (width & 0xFF)) {
      if (planes.empty()) planes.resize(row.size());
      if (auto st = read_rle_row(r, width, planes, row); !st) return st.error();
    } else {
      std::copy_n(head, 4, row.data());
      if (auto st = r.read_exact(row.data() + 4, row.size() - 4); !st)
        return io("Failed to read pixel data at row " + std::to_string(y) + ": ", st.error());
    }
    append_pixels(row.data(), width, img.data);
  }
  return img;
}

}  // namespace mervane::formats
