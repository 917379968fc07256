target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/screen_space_gi.cpp)
