target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/attr_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/material_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spike.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spike_streaming.cpp)
