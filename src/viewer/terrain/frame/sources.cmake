# The terrain scene's frames: on screen and offscreen for snapshots, the lit
# (PBR) stage they share, and their camera, uniforms and depth target.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offscreen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pbr_stage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen.cpp)
