// open_viewer and open_terrain_viewer: argument checks, the start-up list and
// the run of the interactive viewer on the calling thread.
#include <functional>

#include "py/args.hpp"
#include "py/registry.hpp"
#include "viewer/config.hpp"
#include "viewer/event_loop/run_loop.hpp"

namespace {
using namespace mervane::py;
namespace viewer = mervane::viewer;

using OptionalSize = std::optional<uint32_t>;

void check_snapshot_size(const OptionalSize& w, const OptionalSize& h) {
  if (w.has_value() != h.has_value())
    raise_value_error("snapshot_width and snapshot_height must be provided together");
  if (w && (*w == 0 || *h == 0))
    raise_value_error("snapshot_width and snapshot_height, if provided, must be positive");
}

// Steps shared by both entry functions once the arguments are converted:
// the start-up list (paths kept whole, as ready commands), then the run.
struct ViewerCall {
  viewer::ViewerConfig config;
  std::optional<std::string> snapshot_path;
  std::optional<std::vector<std::string>> initial_commands;

  std::vector<viewer::StartupEntry> startup(std::vector<viewer::StartupEntry> entries) const {
    if (snapshot_path) entries.emplace_back(viewer::ViewerCmd{viewer::cmd::Snapshot{*snapshot_path}});
    if (initial_commands)
      for (const std::string& line : *initial_commands) entries.emplace_back(line);
    return entries;
  }
};

// Converts the parameters from `width` on; `first` is the index of `width`.
ViewerCall convert_common(const Args& a, size_t first, const char* default_title, size_t snapshot_at) {
  ViewerCall call;
  viewer::ViewerConfig& c = call.config;
  c.width = arg_or<uint32_t>(a[first], 1024);
  c.height = arg_or<uint32_t>(a[first + 1], 768);
  c.title = arg_or<std::string>(a[first + 2], default_title);
  c.vsync = arg_or<bool>(a[first + 3], true);
  c.fov_deg = finite_arg_or<float>(a[first + 4], 45.0f);
  c.znear = finite_arg_or<float>(a[first + 5], 0.1f);
  c.zfar = finite_arg_or<float>(a[first + 6], 1000.0f);
  call.snapshot_path = arg_or<std::optional<std::string>>(a[snapshot_at], std::nullopt);
  c.snapshot_width = arg_or<OptionalSize>(a[snapshot_at + 1], std::nullopt);
  c.snapshot_height = arg_or<OptionalSize>(a[snapshot_at + 2], std::nullopt);
  call.initial_commands = arg_or<std::optional<std::vector<std::string>>>(a[snapshot_at + 3], std::nullopt);
  return call;
}

// The run's interrupt check: Python's signal handlers run at the loop's
// turns (on the main thread, the GIL taken); the exception one raises ends
// the run and is kept until the viewer is gone.
class SignalCheck {
 public:
  bool operator()() {
    const PyGILState_STATE gil = PyGILState_Ensure();
    const bool raised = PyErr_CheckSignals() != 0;
    if (raised) {
      PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
      PyErr_Fetch(&type, &value, &trace);
      type_ = PyRef::steal(type), value_ = PyRef::steal(value), trace_ = PyRef::steal(trace);
    }
    PyGILState_Release(gil);
    return raised;
  }

  // Raises the kept exception, if any.
  void reraise() {
    if (!type_) return;
    PyErr_Restore(type_.release(), value_.release(), trace_.release());
    throw PyErrorSet{};
  }

 private:
  PyRef type_, value_, trace_;
};

void run(const ViewerCall& call, const std::vector<viewer::StartupEntry>& entries, const char* prefix,
         bool terrain) {
  if (!entries.empty()) viewer::store_initial_commands(entries);
  if (terrain) viewer::set_terrain_mode();
  SignalCheck signals;
  auto ran = viewer::run_viewer(call.config, std::ref(signals));
  signals.reraise();
  if (!ran) raise_runtime_error(prefix + ran.error());
}

}  // namespace

MERVANE_FUNCTION(open_viewer,
                 "(width=1024, height=768, title=..., vsync=True, fov_deg=45.0, znear=0.1, zfar=1000.0, "
                 "obj_path=None, gltf_path=None, snapshot_path=None, snapshot_width=None, snapshot_height=None, "
                 "initial_commands=None)",
                 "") {
  ViewerCall call = convert_common(a, 0, "mervane Interactive Viewer", 9);
  auto obj_path = arg_or<std::optional<std::string>>(a[7], std::nullopt);
  auto gltf_path = arg_or<std::optional<std::string>>(a[8], std::nullopt);
  if (obj_path && gltf_path) raise_value_error("obj_path and gltf_path are mutually exclusive; provide at most one");
  check_snapshot_size(call.config.snapshot_width, call.config.snapshot_height);
  std::vector<viewer::StartupEntry> entries;
  if (obj_path) entries.emplace_back(viewer::ViewerCmd{viewer::cmd::LoadObj{*obj_path}});
  if (gltf_path) entries.emplace_back(viewer::ViewerCmd{viewer::cmd::LoadGltf{*gltf_path}});
  run(call, call.startup(std::move(entries)), "Viewer error: ", false);
  Py_RETURN_NONE;
}

MERVANE_FUNCTION(open_terrain_viewer,
                 "(cfg, width=1024, height=768, title=..., vsync=True, fov_deg=45.0, znear=0.1, zfar=1000.0, "
                 "snapshot_path=None, snapshot_width=None, snapshot_height=None, initial_commands=None)",
                 "Open an interactive terrain viewer with a preconfigured RendererConfig.\n\n"
                 "This mirrors `open_viewer` but takes a `RendererConfig` describing the terrain\n"
                 "scene (DEM, HDR/IBL, colormap, material controls, etc.). The viewer setup\n"
                 "(window size, FOV, znear/zfar, snapshot options, initial commands) is identical\n"
                 "to `open_viewer` so the Python wrapper can share validation logic.") {
  // `cfg` is held by the call's arguments for its whole duration and never read.
  ViewerCall call = convert_common(a, 1, "mervane Terrain Interactive Viewer", 8);
  check_snapshot_size(call.config.snapshot_width, call.config.snapshot_height);
  run(call, call.startup({}), "Terrain viewer error: ", true);
  Py_RETURN_NONE;
}
