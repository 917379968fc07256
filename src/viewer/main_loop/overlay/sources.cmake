target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/motion_blur.cpp
)
