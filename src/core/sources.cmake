target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/aov_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_caps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_extension.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_settle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_timing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mat4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_queue_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/task_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_tracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp)
