target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/displacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edge_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extrude.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subdivision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sweep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tangents.cpp)
