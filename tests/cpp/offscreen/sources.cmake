target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_brdf_tile_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_brdf_tile_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_sphere.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_tile_options.cpp)
