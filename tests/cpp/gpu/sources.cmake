target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_fork_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_pipeline_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_queue_write.cpp)
