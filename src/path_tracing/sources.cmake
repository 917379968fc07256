target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/aov.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hybrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracer_kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_lighting.cpp)
