target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bvh_median.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bvh_sah.cpp)
