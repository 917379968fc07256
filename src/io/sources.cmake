target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gltf_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mtl_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stl_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tinygltf_impl.cpp)

# The glTF parser (header only, Debian libtinygltf-dev) over nlohmann-json;
# its own code is compiled without our warnings.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(mervane_core PUBLIC nlohmann_json::nlohmann_json)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tinygltf_impl.cpp PROPERTIES COMPILE_OPTIONS "-w")
