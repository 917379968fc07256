target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/camera_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_loop/command_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_loop/run_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_loop/stdin_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors/dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors/gi_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors/ipc_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors/lit_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors/oit_taa_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors/picking_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors/scene_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors/snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executors/vector_overlay_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gi/baseline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gi/gi_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grammar/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grammar/gi_grammar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grammar/initial_grammar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grammar/stdin_grammar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grammar/words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/labels/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/labels/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/labels/pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/labels/table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state/ibl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state/mesh_upload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/viewer_cmd.cpp)

# The viewer window: GLFW on X11.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
target_link_libraries(mervane_core PUBLIC PkgConfig::GLFW3)
