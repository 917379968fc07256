target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tbn_meshes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uv_unwrap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weld.cpp)
