target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_exr_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_image_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_input_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_png_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_process_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_thread_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_utf8.cpp)
target_compile_definitions(mervane_cpp_tests PRIVATE MERVANE_TEST_IMAGES="${CMAKE_CURRENT_LIST_DIR}/images")
