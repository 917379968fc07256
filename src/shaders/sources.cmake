# The assembly of embedded WGSL sources into modules (the sources themselves are
# embedded by cmake/embed.cmake).
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/assembly.cpp)
