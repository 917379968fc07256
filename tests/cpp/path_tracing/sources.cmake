target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_hybrid_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_tracer_helpers.cpp)
