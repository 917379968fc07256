# wgpu-native from the pinned PyPI wheel `wgpu`: headers and the shared library
# sit in its resources/ folder. The library is copied under a bare name next to
# the module and found through an $ORIGIN run path.
set(MERVANE_WGPU_DIR "" CACHE PATH "Folder with webgpu.h, wgpu.h and libwgpu_native-release.so")
if(NOT MERVANE_WGPU_DIR)
  execute_process(
    COMMAND ${Python_EXECUTABLE} -c
      "import importlib.util, os; s = importlib.util.find_spec('wgpu'); print(os.path.join(s.submodule_search_locations[0], 'resources'))"
    OUTPUT_VARIABLE _wgpu_resources OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _wgpu_rc)
  if(NOT _wgpu_rc EQUAL 0 OR NOT EXISTS "${_wgpu_resources}/webgpu.h")
    message(FATAL_ERROR "The Python package wgpu==0.32.0 is needed to build (pip install wgpu==0.32.0)")
  endif()
  set(MERVANE_WGPU_DIR "${_wgpu_resources}")
endif()

set(WGPU_NATIVE_DIR "${CMAKE_BINARY_DIR}/wgpu")
file(MAKE_DIRECTORY "${WGPU_NATIVE_DIR}/include")
configure_file("${MERVANE_WGPU_DIR}/webgpu.h" "${WGPU_NATIVE_DIR}/include/webgpu.h" COPYONLY)
configure_file("${MERVANE_WGPU_DIR}/wgpu.h" "${WGPU_NATIVE_DIR}/include/wgpu.h" COPYONLY)
configure_file("${MERVANE_WGPU_DIR}/libwgpu_native-release.so" "${WGPU_NATIVE_DIR}/libwgpu_native.so" COPYONLY)
set(WGPU_NATIVE_LIBRARY_COPY "${WGPU_NATIVE_DIR}/libwgpu_native.so")

add_library(wgpu_native SHARED IMPORTED GLOBAL)
set_target_properties(wgpu_native PROPERTIES
  IMPORTED_LOCATION "${WGPU_NATIVE_LIBRARY_COPY}"
  IMPORTED_NO_SONAME TRUE
  INTERFACE_INCLUDE_DIRECTORIES "${WGPU_NATIVE_DIR}/include")
