# Scheduling: the frame graph (ordering, aliasing, barriers), multi-threaded
# command recording and asynchronous compute. The worker pools and channels
# they use are in util.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/async_compute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framegraph_barriers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framegraph_impl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framegraph_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multi_thread.cpp)
