#pragma once
// Building a Scene feature renderer inside an error scope: a GPU error raised
// while its objects are made becomes "<feature> setup failed: <message>" and
// nothing is returned, so the Scene keeps its previous renderer.
//
//   auto r = scene::build_feature<SoftLightRadiusRenderer>(s, "Soft light radius",
//                                                          [&] { return SoftLightRadiusRenderer::create(*s.cache); });
//   if (!r) raise_runtime_error(r.error());
//   s.slots.soft_light_radius = std::move(r).value();
#include <memory>
#include <string>

#include "gpu/error_scope.hpp"
#include "scene/scene.hpp"
#include "util/error.hpp"

namespace mervane::scene {

template <class T, class Make>
Result<std::shared_ptr<T>, std::string> build_feature(const Scene& s, const char* feature, Make&& make) {
  gpu::ErrorScope scope(s.device.get());
  auto made = make();
  const auto caught = scope.finish();
  const std::string prefix = std::string(feature) + " setup failed: ";
  if (caught) return prefix + caught->message;
  if (!made) return prefix + made.error().message;
  return std::make_shared<T>(std::move(made).value());
}

}  // namespace mervane::scene
