target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mosaics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spike.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streaming.cpp)
