target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lazrs_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_laz_points_info.cpp)
