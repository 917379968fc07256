# The GI verification harness, device-free part: the report it merges its
# sections into, the image measures, and the SSR scene preset and analysis.
# The captures that drive it live in viewer/gi_verification/.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/meta.cpp
  ${CMAKE_CURRENT_LIST_DIR}/metrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssr_analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssr_preset.cpp)
