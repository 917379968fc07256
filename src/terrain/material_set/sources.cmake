# The terrain renderer's material set: its materials, their layer images and
# the GPU upload the first draw makes.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/material_layers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/material_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/material_upload.cpp)
