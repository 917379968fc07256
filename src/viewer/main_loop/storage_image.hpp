/*
 * Creates an RGBA8Unorm texture that a compute pass can write as a storage binding and a later
 * pass can sample as a texture binding, together with its view.
 */
#pragma once
// An RGBA8 image a compute pass writes and a later pass samples.
#include <cstdint>
#include <string>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/resources.hpp"

namespace mervane::viewer {

inline gpu::Status create_storage_image(WGPUDevice device, const char* label, const std::string& view_label,
                                        uint32_t width, uint32_t height, gpu::Texture& texture,
                                        gpu::TextureView& view) {
  auto made = gpu::create_texture(device, {.label = label,
                                           .width = width,
                                           .height = height,
                                           .format = WGPUTextureFormat_RGBA8Unorm,
                                           .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding});
  if (!made) return made.error();
  auto made_view = gpu::create_view(made->get(), view_label);
  if (!made_view) return made_view.error();
  // The outputs are assigned only after both the texture and the view exist, so if either creation
  // fails the caller's texture and view keep what they held.
  texture = std::move(*made);
  view = std::move(*made_view);
  return {};
}

}  // namespace mervane::viewer
