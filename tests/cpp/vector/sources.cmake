target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_extrusion_pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_instances.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_tess2d.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_vector_gpu.cpp)
