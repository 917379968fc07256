target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_uniforms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/height_curve_lut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/height_passes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/height_inputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msaa.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shadow_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/water_reflection.cpp)
