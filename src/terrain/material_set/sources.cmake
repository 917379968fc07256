target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/material_layers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/material_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/material_upload.cpp)
