target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_ibl_cache_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ibl_cache_mutation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ibl_gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ibl_sizes.cpp)
