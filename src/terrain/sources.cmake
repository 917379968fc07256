target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/raster_pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/viewer_pass.cpp)
