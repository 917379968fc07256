target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_material_layers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_material_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_material_upload.cpp)
