target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shading_harness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shading_reference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_light_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_light_dict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_material_shading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_shading_assembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_shading_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_shadow_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_sun_position.cpp)
