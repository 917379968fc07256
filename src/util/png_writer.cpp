/*
 * Encodes a tightly packed RGBA8 buffer as a PNG through libpng into an AtomicFile.
 * write_png_rgba8 checks the sizes first, then creates the file, hands its stream to encode, and
 * commits only after encode succeeds. libpng reports faults through on_png_error, which stores the
 * text in the CodecError given as the error pointer and jumps back to the setjmp in encode.
 */
#include "util/png_writer.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <string>

#include "util/atomic_file.hpp"

namespace mervane {
namespace {

int zlib_level(PngCompression c) {
  switch (c) {
    case PngCompression::Fast: return Z_BEST_SPEED;
    case PngCompression::Best: return Z_BEST_COMPRESSION;
    case PngCompression::Default: break;
  }
  return Z_DEFAULT_COMPRESSION;
}

int png_filters(PngFilter f) {
  switch (f) {
    case PngFilter::None: return PNG_FILTER_NONE;
    case PngFilter::Sub: return PNG_FILTER_SUB;
    case PngFilter::Up: return PNG_FILTER_UP;
    case PngFilter::Average: return PNG_FILTER_AVG;
    case PngFilter::Paeth: return PNG_FILTER_PAETH;
    case PngFilter::Adaptive: break;
  }
  return PNG_ALL_FILTERS;
}

struct CodecError {
  std::string message;
};

// The message is copied before png_longjmp, which unwinds to the setjmp in encode and never
// returns here.
void on_png_error(png_structp png, png_const_charp message) {
  auto* err = static_cast<CodecError*>(png_get_error_ptr(png));
  if (err) err->message = message ? message : "unknown libpng error";
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors fail the write.
void on_png_warning(png_structp, png_const_charp) {}

// Encodes into `file`; false with `err` set on a codec failure. No C++
// object with a destructor lives across the setjmp.
bool encode(FILE* file, const uint8_t* rgba, uint32_t width, uint32_t height, int level, int filters,
            CodecError& err) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, on_png_error, on_png_warning);
  if (!png) {
    err.message = "libpng could not be initialised";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    err.message = "libpng could not be initialised";
    return false;
  }
  // This is nonzero only when on_png_error jumps here. The structs are freed, and err already
  // holds the message.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Lifts libpng's own width and height caps to the largest PNG dimensions, so only the checks in
  // write_png_rgba8 bound the size.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // Each row is width*4 bytes with no padding, the layout that write_png_rgba8 checked.
  const size_t row = size_t(width) * 4;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + row * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

ChainResult<void> write_png_rgba8(const std::string& path, std::span<const uint8_t> rgba, uint32_t width,
                                  uint32_t height, PngCompression compression, PngFilter filter) {
  uint64_t pixels = uint64_t(width) * height;
  // Below 2^62 pixels, the byte count pixels*4 fits in 64 bits. An image of 2^32-1 by 2^32-1 is
  // refused here.
  if (pixels >= (uint64_t(1) << 62)) return ErrorChain("image dimensions overflow when computing buffer size");
  uint64_t expected = pixels * 4;
  if (rgba.size() != expected)
    return ErrorChain("PNG writer requires tight RGBA8 buffer: expected " + std::to_string(expected) +
                      " bytes, got " + std::to_string(rgba.size()));
  // PNG has no empty images: refuse before touching the file system.
  if (width == 0 || height == 0)
    return ErrorChain("failed to encode RGBA8 PNG", "image width and height must be positive, got " +
                                                        std::to_string(width) + "x" + std::to_string(height));
  auto file = AtomicFile::create(path, 8192);
  if (!file) return ErrorChain("failed to create output PNG at " + path, file.error().display());
  // On a codec failure, the function returns before commit is called.
  CodecError err;
  if (!encode(file->stream(), rgba.data(), width, height, zlib_level(compression), png_filters(filter), err))
    return ErrorChain("failed to encode RGBA8 PNG", err.message);
  if (auto done = file->commit(); !done)
    return ErrorChain("failed to create output PNG at " + path, done.error().display());
  return {};
}

}  // namespace mervane
