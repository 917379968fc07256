# CPU instancing: copies of a base mesh merged into one mesh.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/instance_mesh.cpp)
