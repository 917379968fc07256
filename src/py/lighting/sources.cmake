target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ibl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/light.cpp
  ${CMAKE_CURRENT_LIST_DIR}/light_dict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/material.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_space.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shadow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sun_position.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volumetrics.cpp)
