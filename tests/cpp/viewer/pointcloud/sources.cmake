# The point-cloud tests write their LAS files with laspy through an
# interpreter of the build's Python embedded in the test binary; without an
# embeddable interpreter they are left out.
find_package(Python COMPONENTS Interpreter Development.Embed)
if(Python_Development.Embed_FOUND)
  execute_process(
    COMMAND ${Python_EXECUTABLE} -c "import sysconfig; print(sysconfig.get_paths()['purelib'], end='')"
    OUTPUT_VARIABLE MERVANE_TEST_SITE_PACKAGES)
  target_sources(mervane_cpp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test_point_cloud.cpp)
  target_link_libraries(mervane_cpp_tests PRIVATE Python::Python)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/test_point_cloud.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    MERVANE_TEST_SITE_PACKAGES="${MERVANE_TEST_SITE_PACKAGES}")
endif()
