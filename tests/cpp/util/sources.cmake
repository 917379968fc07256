target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_log.cpp)
