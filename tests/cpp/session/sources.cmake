target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_aov_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_device_caps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_gpu_timing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_memory_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_memory_tracker.cpp)
