target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_meta.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_metrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_mutation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ssr_analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ssr_preset.cpp)
