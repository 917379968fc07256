#include "viewer/event_loop/run_loop.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// GLFW's X11 accessors, declared here so that the X extension headers
// glfw3native.h pulls in are not needed (Display is opaque, Window an XID).
extern "C" {
struct _XDisplay;
_XDisplay* glfwGetX11Display(void);
unsigned long glfwGetX11Window(GLFWwindow* window);
}

#include <atomic>
#include <thread>

#include "viewer/event_handler.hpp"
#include "viewer/event_loop/command_queue.hpp"
#include "viewer/event_loop/stdin_reader.hpp"

namespace mervane::viewer {

namespace {

// The thread that loaded the module (static initialisation runs there).
const std::thread::id g_main_thread = std::this_thread::get_id();
std::atomic<bool> g_loop_created{false};

std::string g_glfw_error;
void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : "unknown error"; }

Key key_of(int key) {
  switch (key) {
    case GLFW_KEY_W: return Key::W;
    case GLFW_KEY_A: return Key::A;
    case GLFW_KEY_S: return Key::S;
    case GLFW_KEY_D: return Key::D;
    case GLFW_KEY_Q: return Key::Q;
    case GLFW_KEY_E: return Key::E;
    case GLFW_KEY_UP: return Key::ArrowUp;
    case GLFW_KEY_DOWN: return Key::ArrowDown;
    case GLFW_KEY_LEFT: return Key::ArrowLeft;
    case GLFW_KEY_RIGHT: return Key::ArrowRight;
    case GLFW_KEY_LEFT_SHIFT: return Key::ShiftLeft;
    case GLFW_KEY_RIGHT_SHIFT: return Key::ShiftRight;
    case GLFW_KEY_TAB: return Key::Tab;
    default: return Key::Other;
  }
}

ViewerApp& app_of(GLFWwindow* w) { return *static_cast<ViewerApp*>(glfwGetWindowUserPointer(w)); }

void install_callbacks(GLFWwindow* w) {
  glfwSetKeyCallback(w, [](GLFWwindow* w, int key, int, int action, int) {
    if (key == GLFW_KEY_UNKNOWN) return;
    handle_key(app_of(w), key_of(key), action != GLFW_RELEASE);
  });
  glfwSetCursorPosCallback(w, [](GLFWwindow* w, double x, double y) { handle_cursor_moved(app_of(w), x, y); });
  glfwSetScrollCallback(w, [](GLFWwindow* w, double, double dy) {
    handle_wheel_lines(app_of(w), static_cast<float>(dy));
  });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* w, int button, int action, int) {
    if (button == GLFW_MOUSE_BUTTON_LEFT) handle_left_button(app_of(w), action == GLFW_PRESS);
  });
  glfwSetWindowCloseCallback(w, [](GLFWwindow* w) { handle_close_requested(app_of(w)); });
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* w, int width, int height) {
    handle_resized(app_of(w), static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0)));
  });
  glfwSetWindowContentScaleCallback(w, [](GLFWwindow* w, float, float) { handle_scale_factor_changed(app_of(w)); });
}

std::pair<uint32_t, uint32_t> framebuffer_size(GLFWwindow* w) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(w, &width, &height);
  return {static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0))};
}

// Ends GLFW when the run ends, on every path.
struct GlfwSession {
  ~GlfwSession() { glfwTerminate(); }
};

}  // namespace

Result<void, std::string> run_viewer(ViewerConfig config, const InterruptCheck& interrupted) {
  if (g_loop_created.exchange(true)) return std::string("the viewer's event loop can only be created once per process");
  if (std::this_thread::get_id() != g_main_thread)
    throw EventLoopThreadError("the viewer's event loop must be created on the main thread");

  occupy_closed_stdin();  // before the window system's connection is opened
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return "cannot start the window system: " + g_glfw_error;
  GlfwSession session;

  ViewerApp app;
  app.config = config;
  if (const auto* entries = initial_commands()) app.pending_commands = startup_commands(*entries);

  // The GPU before the window: the requested size meets the device limit
  // before the window system (16-bit sides on X11) sees it.
  auto gpu = create_viewer_gpu(config);
  if (!gpu) {
    fail_viewer_creation(app, gpu.error());
    return *app.creation_failure;
  }

  // Both sides are at most kMaxWindowSide here.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  GLFWwindow* window = glfwCreateWindow(static_cast<int>(config.width), static_cast<int>(config.height),
                                        config.title.c_str(), nullptr, nullptr);
  if (!window) return "cannot create the window: " + g_glfw_error;

  auto queue = std::make_shared<CommandQueue>([] { glfwPostEmptyEvent(); });
  spawn_stdin_reader(queue, 0);

  app.inner_size = [window] { return framebuffer_size(window); };
  glfwSetWindowUserPointer(window, &app);
  install_callbacks(window);

  // A synthetic resume before the first poll creates the Viewer.
  handle_resumed(app, [window, &gpu](const ViewerConfig& c) {
    auto [w, h] = framebuffer_size(window);
    NativeWindow native{glfwGetX11Display(), static_cast<uint64_t>(glfwGetX11Window(window)),
                        [window](const std::string& title) { glfwSetWindowTitle(window, title.c_str()); }};
    return create_viewer(std::move(*gpu), native, c, w, h);
  });
  // Asked until it first says yes; the commands drained after that are dropped.
  bool stopped = false;
  auto stop_requested = [&] { return stopped = stopped || interrupted(); };
  while (!app.exit_requested && !stop_requested()) {
    glfwPollEvents();
    for (ViewerCmd& command : queue->drain()) {
      handle_user_command(app, std::move(command));
      if (stop_requested()) break;
    }
    if (app.exit_requested || stopped) break;
    handle_redraw(app);
  }
  queue->close();
  app.viewer.reset();
  glfwDestroyWindow(window);
  if (app.creation_failure) return *app.creation_failure;
  if (stopped) {
    clear_startup_cells();
    g_loop_created = false;
  }
  return {};
}

}  // namespace mervane::viewer
