target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ibl_wrapper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/light.cpp
  ${CMAKE_CURRENT_LIST_DIR}/light_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/light_dict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/light_gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/material_shading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shadow_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shading_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sun_position.cpp)
