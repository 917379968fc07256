target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/depth_pyramid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gbuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/ssgi_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssgi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssr.cpp)
