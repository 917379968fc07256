# The frame's overlay and terrain step, in frame order, and the motion-blurred
# terrain snapshots.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/motion_blur.cpp
)
