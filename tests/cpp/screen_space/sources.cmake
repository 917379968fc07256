target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/screen_space_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ambient_occlusion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_depth_pyramid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ssgi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_ssr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_taa.cpp)
