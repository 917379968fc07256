# The verification captures, one file per capture kind, and the steps they share.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cornell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gi_stack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssgi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssr.cpp
)
