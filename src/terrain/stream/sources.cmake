target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mosaic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mosaic_slots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_reader.cpp)
