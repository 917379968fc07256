target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/instance_mesh.cpp)
