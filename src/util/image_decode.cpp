#include "util/image_decode.hpp"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "util/input_file.hpp"

namespace mervane {
namespace {

// The most a deflate stream expands (1032:1), used to refuse PNG headers that
// the file cannot possibly fill.
constexpr uint64_t kMaxDeflateRatio = 1032;
// A Huffman-coded JPEG spends at least one bit per 8x8 block on its DC
// coefficients, so its data holds at least width x height / 512 bytes.
constexpr uint64_t kMinJpegPixelsPerByte = 512;
// More progressive scans than any encoder writes; bounds the decoding time
// of damaged files.
constexpr int kMaxJpegScans = 1000;
// PNG ancillary chunks (text, profiles) are not needed; cap what libpng may
// allocate for one.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;

std::string size_text(uint64_t w, uint64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// The header checks shared by both codecs; empty when the size is acceptable.
std::string check_size(uint64_t w, uint64_t h, const DecodeLimits& limits) {
  if (w == 0 || h == 0) return "image of " + size_text(w, h) + " has a zero size";
  if (w > limits.max_side || h > limits.max_side || w * h > limits.max_pixels)
    return "image of " + size_text(w, h) + " exceeds the decoding limit (" + std::to_string(limits.max_side) +
           " per side, " + std::to_string(limits.max_pixels) + " pixels)";
  return {};
}

std::string too_short(size_t bytes, uint64_t w, uint64_t h) {
  return "image data of " + std::to_string(bytes) + " bytes is too short for a " + size_text(w, h) + " image";
}

// ---- PNG ----------------------------------------------------------------------

struct PngContext {
  std::span<const uint8_t> data;
  size_t pos = 0;
  std::string error;
};

void png_on_error(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  ctx->error = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  if (n > ctx->data.size() - ctx->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, ctx->data.data() + ctx->pos, n);
  ctx->pos += n;
}

// Everything that lives across setjmp is owned by the caller or is a plain
// pointer set before it, so a longjmp skips no destructor.
// Decodes to RGBA with `sample_bytes` (1 or 2, native byte order) per
// channel into `pixels`; width and height go to `w` and `h`.
bool png_decode(png_structp png, png_infop info, PngContext& ctx, const DecodeLimits& limits, int sample_bytes,
                uint32_t& out_w, uint32_t& out_h, std::vector<uint8_t>& pixels, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &ctx, png_read_bytes);
  // The size check below is the gate; libpng's own limit is the format's.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_read_info(png, info);

  const uint32_t w = png_get_image_width(png, info);
  const uint32_t h = png_get_image_height(png, info);
  if (std::string e = check_size(w, h, limits); !e.empty()) {
    ctx.error = e;
    return false;
  }
  const uint64_t filtered = uint64_t(h) * (uint64_t(png_get_rowbytes(png, info)) + 1);
  if (filtered > uint64_t(ctx.data.size()) * kMaxDeflateRatio) {
    // Copied, not moved: in the sanitizer build GCC 12 takes a local of the
    // inlined move for one a longjmp may clobber (-Wclobbered, a false
    // positive: after a longjmp nothing here is read).
    const std::string e = too_short(ctx.data.size(), w, h);
    ctx.error = e;
    return false;
  }

  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (has_trns) png_set_tRNS_to_alpha(png);
  if (sample_bytes == 1 && depth == 16) png_set_scale_16(png);
  if (sample_bytes == 2 && depth < 16) png_set_expand_16(png);  // v becomes v x 257
  if (sample_bytes == 2) png_set_swap(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(color & PNG_COLOR_MASK_ALPHA) && !has_trns)
    png_set_filler(png, sample_bytes == 2 ? 0xffff : 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = size_t(w) * 4 * sample_bytes;
  if (png_get_rowbytes(png, info) != row_bytes) {
    ctx.error = "unsupported PNG layout";
    return false;
  }

  out_w = w;
  out_h = h;
  pixels.resize(row_bytes * h);
  rows.resize(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = pixels.data() + size_t(y) * row_bytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

Result<std::vector<uint8_t>, std::string> decode_png(std::span<const uint8_t> bytes, const DecodeLimits& limits,
                                                     int sample_bytes, uint32_t& w, uint32_t& h) {
  PngContext ctx{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, png_on_error, png_on_warning);
  if (!png) return std::string("PNG: out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::string("PNG: out of memory");
  }
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows;
  bool ok = false;
  try {
    ok = png_decode(png, info, ctx, limits, sample_bytes, w, h, out, rows);
  } catch (const std::bad_alloc&) {
    ctx.error = "out of memory";
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return "PNG: " + ctx.error;
  return out;
}

// ---- JPEG ---------------------------------------------------------------------

struct JpegContext {
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* ctx = reinterpret_cast<JpegContext*>(cinfo->err);
  std::longjmp(ctx->jump, 1);
}

void jpeg_on_error(j_common_ptr cinfo) {
  auto* ctx = reinterpret_cast<JpegContext*>(cinfo->err);
  cinfo->err->format_message(cinfo, ctx->message);
  jpeg_fail(cinfo);
}

// Warnings are dropped, except a premature end of the data: a cut file is an
// error, not an image with a grey lower part.
void jpeg_on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_on_error(cinfo);
}

void jpeg_on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    auto* ctx = reinterpret_cast<JpegContext*>(cinfo->err);
    std::snprintf(ctx->message, sizeof ctx->message, "more than %d scans", kMaxJpegScans);
    jpeg_fail(cinfo);
  }
}

bool jpeg_decode(jpeg_decompress_struct& cinfo, JpegContext& ctx, std::span<const uint8_t> bytes,
                 const DecodeLimits& limits, Rgba8Image& out, std::vector<uint8_t>& row) {
  if (setjmp(ctx.jump)) return false;
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &ctx.progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);

  const uint32_t w = cinfo.image_width, h = cinfo.image_height;
  if (std::string e = check_size(w, h, limits); !e.empty()) {
    std::snprintf(ctx.message, sizeof ctx.message, "%s", e.c_str());
    return false;
  }
  // Arithmetic coding can spend less than a bit per block.
  if (!cinfo.arith_code && uint64_t(w) * h > uint64_t(bytes.size()) * kMinJpegPixelsPerByte) {
    std::snprintf(ctx.message, sizeof ctx.message, "%s", too_short(bytes.size(), w, h).c_str());
    return false;
  }
  // Whole-image coefficient buffers (progressive files) stay within a bound
  // proportional to the accepted pixel count.
  cinfo.mem->max_memory_to_use = static_cast<long>(limits.max_pixels * 8 + (16 << 20));

  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != w || cinfo.output_height != h || cinfo.output_components != 4) {
    std::snprintf(ctx.message, sizeof ctx.message, "unsupported JPEG layout");
    return false;
  }
  out.width = w;
  out.height = h;
  out.pixels.resize(size_t(w) * h * 4);
  // Adobe files store CMYK inverted.
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  if (cmyk) row.resize(size_t(w) * 4);
  while (cinfo.output_scanline < h) {
    uint8_t* dst = out.pixels.data() + size_t(cinfo.output_scanline) * w * 4;
    JSAMPROW target = cmyk ? row.data() : dst;
    jpeg_read_scanlines(&cinfo, &target, 1);
    if (!cmyk) continue;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = row.data() + size_t(x) * 4;
      const unsigned c = inverted ? p[0] : 255u - p[0], m = inverted ? p[1] : 255u - p[1],
                     yy = inverted ? p[2] : 255u - p[2], k = inverted ? p[3] : 255u - p[3];
      // c, m, y, k here are 255 minus the ink amount.
      dst[x * 4 + 0] = static_cast<uint8_t>((c * k + 127) / 255);
      dst[x * 4 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
      dst[x * 4 + 2] = static_cast<uint8_t>((yy * k + 127) / 255);
      dst[x * 4 + 3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

Result<Rgba8Image, std::string> decode_jpeg(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
  jpeg_decompress_struct cinfo{};
  JpegContext ctx{};
  cinfo.err = jpeg_std_error(&ctx.mgr);
  ctx.mgr.error_exit = jpeg_on_error;
  ctx.mgr.emit_message = jpeg_on_message;
  ctx.progress.progress_monitor = jpeg_on_progress;
  Rgba8Image out;
  std::vector<uint8_t> row;
  bool ok = false;
  try {
    ok = jpeg_decode(cinfo, ctx, bytes, limits, out, row);
  } catch (const std::bad_alloc&) {
    std::snprintf(ctx.message, sizeof ctx.message, "out of memory");
  }
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return std::string("JPEG: ") + ctx.message;
  return out;
}

}  // namespace

std::optional<ImageFormat> detect_image_format(std::span<const uint8_t> bytes) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return ImageFormat::Png;
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return ImageFormat::Jpeg;
  return std::nullopt;
}

std::optional<std::pair<uint32_t, uint32_t>> png_header_size(std::span<const uint8_t> bytes) {
  if (detect_image_format(bytes) != ImageFormat::Png || bytes.size() < 24) return std::nullopt;
  if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  const auto be32 = [&](size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  return std::pair{be32(16), be32(20)};
}

Result<Rgba8Image, std::string> decode_image(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
  const std::optional<ImageFormat> format = detect_image_format(bytes);
  if (!format) return std::string("The image format could not be determined");
  return decode_image_as(bytes, *format, limits);
}

Result<Rgba8Image, std::string> decode_image_as(std::span<const uint8_t> bytes, ImageFormat format,
                                                const DecodeLimits& limits) {
  if (format == ImageFormat::Jpeg) return decode_jpeg(bytes, limits);
  Rgba8Image out;
  auto pixels = decode_png(bytes, limits, 1, out.width, out.height);
  if (!pixels) return std::move(pixels).error();
  out.pixels = std::move(pixels).value();
  return out;
}

Result<Rgba16Image, std::string> decode_image_rgba16(std::span<const uint8_t> bytes, ImageFormat format,
                                                     const DecodeLimits& limits) {
  Rgba16Image out;
  if (format == ImageFormat::Jpeg) {
    auto narrow = decode_jpeg(bytes, limits);
    if (!narrow) return std::move(narrow).error();
    out.width = narrow->width;
    out.height = narrow->height;
    out.pixels.reserve(narrow->pixels.size());
    for (uint8_t v : narrow->pixels) out.pixels.push_back(static_cast<uint16_t>(v * 257u));
    return out;
  }
  auto pixels = decode_png(bytes, limits, 2, out.width, out.height);
  if (!pixels) return std::move(pixels).error();
  out.pixels.resize(pixels->size() / 2);
  std::memcpy(out.pixels.data(), pixels->data(), pixels->size());
  return out;
}

std::vector<uint16_t> rec709_luma16(const Rgba16Image& image) {
  std::vector<uint16_t> out(size_t(image.width) * image.height);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint16_t* p = image.pixels.data() + i * 4;
    if (p[0] == p[1] && p[1] == p[2]) {  // grey stays exact
      out[i] = p[0];
      continue;
    }
    const double y = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    out[i] = static_cast<uint16_t>(std::min(65535.0, std::floor(y + 0.5)));
  }
  return out;
}

Result<Rgba8Image, std::string> decode_image_file(const std::string& path, const DecodeLimits& limits) {
  auto bytes = read_whole_file(path, limits.max_file_bytes);
  if (!bytes) return bytes.error().display();
  return decode_image(bytes.value(), limits);
}

}  // namespace mervane
