target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lod.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quadtree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiling_system.cpp)
