target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cloud_shadows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clouds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feature_pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ground_plane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/water_surface.cpp)
