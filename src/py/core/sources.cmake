target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/debug_pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp)
