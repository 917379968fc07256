find_package(PkgConfig REQUIRED)
pkg_check_modules(MERVANE_GLU REQUIRED IMPORTED_TARGET glu)
target_link_libraries(mervane_core PUBLIC PkgConfig::MERVANE_GLU)
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/extrusion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_extrusion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instanced_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offscreen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/programs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polygon_fill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tess2d.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weighted_oit.cpp)
