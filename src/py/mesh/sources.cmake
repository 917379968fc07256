target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/instancing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_dict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tbn_dict.cpp)
