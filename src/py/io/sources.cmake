target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gltf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stl.cpp)
