target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_builtin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_colormap1d.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_lut_texture.cpp)
