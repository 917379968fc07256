target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dof.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/postfx_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reflections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssao.cpp)
