target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/picking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/styles.cpp)
