find_package(Freetype REQUIRED)
target_link_libraries(mervane_core PRIVATE Freetype::Freetype)
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cloud_shadows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clouds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dof.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dual_source_oit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feature_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feature_pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glyph_outline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ground_plane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ltc_area_lights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_spot_lights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/postfx_cpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reflections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soft_light_radius.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_mesh_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_overlay_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/water_surface.cpp)
