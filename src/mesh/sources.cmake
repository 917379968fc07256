target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mesh_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/normals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tbn.cpp)
