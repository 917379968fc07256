target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/builtin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtin_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colormap1d.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lut_texture.cpp)
