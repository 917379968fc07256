target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/clouds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ground_plane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/water_surface.cpp)
