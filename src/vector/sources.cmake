find_package(PkgConfig REQUIRED)
pkg_check_modules(MERVANE_GLU REQUIRED IMPORTED_TARGET glu)
target_link_libraries(mervane_core PUBLIC PkgConfig::MERVANE_GLU)
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/extrusion.cpp)
