target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_async_compute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_framegraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_framegraph_barriers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_multi_thread.cpp)
