target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/csm_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csm_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csm_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/moment_pass.cpp)
