#include "viewer/executors/picking_cmd.hpp"

#include <string>

#include "viewer/init.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {
namespace {

struct PickingExecutor {
  Viewer& v;

  bool operator()(const cmd::SetLassoMode& c) {
    v.picking.lasso_mode = c.enabled;
    print_line(stdout, std::string("[picking] Lasso mode: ") + (c.enabled ? "active" : "inactive"));
    return true;
  }
  bool operator()(const cmd::ClearSelection&) {
    print_line(stdout, "[picking] Clear selection requested");
    return true;
  }
  // Pick events and the lasso state are reported by the event handler as
  // they happen; the requests themselves have nothing to answer.
  bool operator()(const cmd::PollPickEvents&) { return true; }
  bool operator()(const cmd::GetLassoState&) { return true; }

  template <typename Other>
  bool operator()(const Other&) {
    return false;
  }
};

}  // namespace

bool execute_picking_cmd(Viewer& viewer, const ViewerCmd& command) {
  return std::visit(PickingExecutor{viewer}, command);
}

}  // namespace mervane::viewer
