target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_cityjson_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_json_read.cpp)
