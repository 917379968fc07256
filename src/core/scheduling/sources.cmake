target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/framegraph_barriers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framegraph_impl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framegraph_report.cpp)
