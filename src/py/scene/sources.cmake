target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/native_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_mesh.cpp)
