target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dem/grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dem/heights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dem/tiff_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay/stack/composite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay/stack/core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pbr_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post/denoise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post/dof.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post/fullscreen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post/lens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post/motion_blur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post/screen_stages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post/snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post/volumetrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/bind_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/pipeline_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shadow/cascades.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shadow/depth_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector/draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector/layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector/stack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector/stage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector/wboit.cpp)

# DEM rasters: libtiff.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
target_link_libraries(mervane_core PUBLIC PkgConfig::LIBTIFF)
