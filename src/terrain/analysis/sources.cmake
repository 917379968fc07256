target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/contours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slope_aspect.cpp)
