target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/camera_animation.cpp)
