target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/extrusion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sweeps.cpp)
