target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exr_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fork_epoch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_resize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regular_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp)

# Image codecs of the writers and the decoder.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(OpenEXR REQUIRED CONFIG)
target_link_libraries(mervane_core PUBLIC PNG::PNG JPEG::JPEG OpenEXR::OpenEXR)

# SHA-256 digests.
find_package(OpenSSL REQUIRED)
target_link_libraries(mervane_core PUBLIC OpenSSL::Crypto)

# Strict JSON reading of outside documents.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(mervane_core PUBLIC nlohmann_json::nlohmann_json)

# Lower-case table of text::to_lower, generated from Python's str.lower.
set(_lower_table "${CMAKE_BINARY_DIR}/generated/unicode_lower.inc")
add_custom_command(
  OUTPUT "${_lower_table}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/generated"
  COMMAND ${Python_EXECUTABLE} "${CMAKE_SOURCE_DIR}/cmake/unicode_lower.py" "${_lower_table}"
  DEPENDS "${CMAKE_SOURCE_DIR}/cmake/unicode_lower.py"
  COMMENT "Generating the Unicode lower-case table"
  VERBATIM)
target_sources(mervane_core PRIVATE "${_lower_table}")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/utf8.cpp PROPERTIES OBJECT_DEPENDS "${_lower_table}")
target_include_directories(mervane_core PRIVATE "${CMAKE_BINARY_DIR}/generated")
