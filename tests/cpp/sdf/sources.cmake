target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_gpu_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_record_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_sphere_trace.cpp)
