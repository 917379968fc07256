target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_transform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_validate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_weld.cpp)
