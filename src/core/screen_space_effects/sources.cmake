target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/depth_pyramid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gbuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssao.cpp)
