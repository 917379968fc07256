target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dof.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mat4_numpy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transform.cpp)
