target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/camera_dict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hybrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_guard.cpp)
