target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atlas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/style.cpp)

# The placed-label index: Boost.Geometry's R-tree (headers only), found through
# Boost's own package file rather than CMake's FindBoost module.
find_package(Boost 1.74 REQUIRED CONFIG)
target_link_libraries(mervane_core PRIVATE Boost::headers)
