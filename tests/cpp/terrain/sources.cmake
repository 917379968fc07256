target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_clipmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_contours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_params_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_params_sections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_raster_pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_renderer_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_row_split.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_shadow_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_slope_aspect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_spike.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_spike_gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_mosaic_slots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_tile_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_tile_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_tile_stream_gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_tiling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_viewer_pass.cpp)
