target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sections_atmosphere.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sections_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sections_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sections_shadows_materials.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sections_surface.cpp)
