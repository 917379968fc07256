target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/las_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/las_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/laz_chunks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/laz_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_buffer.cpp)
