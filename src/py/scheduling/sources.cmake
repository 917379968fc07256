target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/async_compute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framegraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multi_thread.cpp)
