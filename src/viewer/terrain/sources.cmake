target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dem/grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dem/heights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dem/tiff_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pbr_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/offscreen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp)

# DEM rasters: libtiff.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
target_link_libraries(mervane_core PUBLIC PkgConfig::LIBTIFF)
