target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_csm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_moment_pass.cpp)
