target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_instancing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_mesh_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_scale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_tbn.cpp)
