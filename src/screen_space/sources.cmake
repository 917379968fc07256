# Screen-space effects on a G-buffer: ambient occlusion (SSAO/GTAO), SSGI, SSR,
# the depth pyramid they march, and the manager that enables and runs them;
# temporal anti-aliasing in taa/.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/depth_pyramid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gbuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/ssgi_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssgi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssr.cpp)
