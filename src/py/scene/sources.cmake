target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/clouds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dof.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dual_source_oit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ground_plane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ibl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ltc_area_lights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_spot_lights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reflections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soft_light_radius.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/water_surface.cpp)
