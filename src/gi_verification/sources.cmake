target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/meta.cpp
  ${CMAKE_CURRENT_LIST_DIR}/metrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssr_analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssr_preset.cpp)
