#pragma once
// Image measures of the GI verification captures: pure CPU functions over
// tightly packed RGBA8 images (rows top to bottom) and value lists, and the
// read-back of a half-float colour texture. A measure that cannot be made
// (SSIM of lists of different lengths, or of empty lists) is NaN, which the
// report writes as null.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/error_chain.hpp"
#include "webgpu.h"

namespace mervane::p5 {

using Rgb = std::array<float, 3>;

// The R, G, B of an Rgba16Float texture as single-precision records,
// width x height, alpha dropped. Errors come under "read RGBA16F texture".
ChainResult<std::vector<Rgb>> read_rgba16f_texture(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                  uint32_t width, uint32_t height);

// Linear RGB to CIE L*a*b* (D65 white), L limited to 0..100.
Rgb rgb_to_lab(float r, float g, float b);

// One structural-similarity window over two whole sequences, limited to
// -1..1; 1.0 when the statistics are flat (|denominator| < 2^-23); NaN when
// the lengths differ or both are empty.
float global_ssim(std::span<const float> x, std::span<const float> y);

// Mean of (0.2126 R + 0.7152 G + 0.0722 B) / 255 on the stored bytes over the
// rectangle clipped to the image; 0 when it is empty.
float mean_luminance_rect(std::span<const uint8_t> image, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                          uint32_t rect_width, uint32_t rect_height);

// Mean squared forward difference of that luminance over x < W-1, y < H-1;
// 0 for images one pixel wide or high.
float gradient_energy(std::span<const uint8_t> image, uint32_t width, uint32_t height);

// Bilinear resampling with pixel centres aligned; a copy at the same size,
// empty for a zero target side or an empty source.
std::vector<uint8_t> resample_rgba8(std::span<const uint8_t> image, uint32_t src_width, uint32_t src_height,
                                    uint32_t dst_width, uint32_t dst_height);

// Two images of width x height side by side: 2 width x height, row y of `left`
// then row y of `right`. Empty when either is shorter than width x height x 4.
std::vector<uint8_t> join_side_by_side(std::span<const uint8_t> left, std::span<const uint8_t> right,
                                       uint32_t width, uint32_t height);

// Every pixel's R, G, B set to the rounded mean Rec. 709 luminance of the
// whole image (byte scale), alpha kept.
std::vector<uint8_t> flatten_to_mean_luminance(std::span<const uint8_t> image, uint32_t width, uint32_t height);

}  // namespace mervane::p5
