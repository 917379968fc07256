/*
 * Runs picking commands in order through execute_viewer_cmd on one probe viewer and checks the
 * stdout line each prints, that stderr stays empty, and the lasso mode after each. The lasso state
 * carries from one case to the next, so the table order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "viewer/executors/dispatch.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using namespace testing_probe;

TEST(PickingCommands, LassoSwitchAndRequestsPrintTheirLines) {
  struct Case {
    ViewerCmd command;
    const char* out;
    bool lasso_after;
  };
  const Case cases[] = {
      {cmd::SetLassoMode{true}, "[picking] Lasso mode: active\n", true},
      {cmd::GetLassoState{}, "", true},
      {cmd::PollPickEvents{}, "", true},
      {cmd::ClearSelection{}, "[picking] Clear selection requested\n", true},
      {cmd::SetLassoMode{false}, "[picking] Lasso mode: inactive\n", false},
  };
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  EXPECT_FALSE(v.picking.lasso_mode);
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_text(c.command));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    execute_viewer_cmd(v, c.command);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(v.picking.lasso_mode, c.lasso_after);
  }
}

}  // namespace
}  // namespace mervane::viewer
