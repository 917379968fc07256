#pragma once
// A GoogleTest fixture holding a small Scene on the process-wide GPU context
// (skipped, with the reason, where no adapter exists).
#include <gtest/gtest.h>

#include <memory>

#include "core/gpu_context.hpp"
#include "scene/scene.hpp"

namespace mervane::scene_test {

class SceneOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      (void)gpu_context();
    } catch (const GpuContextError& e) {
      GTEST_SKIP() << "no GPU adapter: " << e.what();
    }
    auto made = scene::create_scene({.width = 64, .height = 48, .grid = 8});
    ASSERT_TRUE(made) << made.error().message;
    s_ = std::move(made).value();
  }
  std::unique_ptr<scene::Scene> s_;
};

}  // namespace mervane::scene_test
