target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/extrusion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polygon_fill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store.cpp)
