# Scheduling: the frame graph (ordering, aliasing, barriers), multi-threaded
# command recording, asynchronous compute, and the process-wide worker pool
# that CPU kernels split their work over; the fork epoch that tells objects
# with worker threads apart from their copies in a forked child.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/async_compute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fork_epoch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framegraph_barriers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framegraph_impl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framegraph_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multi_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multi_thread_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_pool.cpp)
