# Temporal anti-aliasing: the sub-pixel jitter sequence and the resolve pass.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/jitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/taa_renderer.cpp)
