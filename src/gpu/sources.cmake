target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fork_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_caps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/queue_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp)
