target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_dof_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_overlay_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_postfx_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_reflections_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_scene_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_scene_environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_scene_gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_scene_lights_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_scene_lights_gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ssao_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_text_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_text_overlay_renderer.cpp)
target_link_libraries(mervane_cpp_tests PRIVATE Freetype::Freetype)
