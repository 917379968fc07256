target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/brdf_tile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brdf_tile_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sphere.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_options.cpp)
