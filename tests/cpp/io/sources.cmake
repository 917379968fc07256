target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_obj_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_text_lines.cpp)
