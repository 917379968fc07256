target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_file_extension.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_gpu_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_gpu_settle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_mat4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_readback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_run_queue_wait.cpp)
