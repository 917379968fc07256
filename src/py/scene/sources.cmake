target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dof.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reflections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssao.cpp)
