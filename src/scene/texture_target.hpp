#pragma once
// A texture and its default view (labelled like the texture), stored only
// once both exist.
#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/resources.hpp"

namespace mervane::scene {

inline gpu::Status make_texture_and_view(WGPUDevice d, const gpu::TextureSpec& spec, gpu::Texture& texture,
                                         gpu::TextureView& view) {
  auto t = gpu::create_texture(d, spec);
  if (!t) return t.error();
  auto v = gpu::create_view(t->get(), spec.label);
  if (!v) return v.error();
  texture = std::move(t).value();
  view = std::move(v).value();
  return {};
}

}  // namespace mervane::scene
