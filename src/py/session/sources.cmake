target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/aov_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp)
