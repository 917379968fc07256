# Image-based lighting: an HDR environment, its irradiance and prefiltered
# specular cubes and BRDF table, computed on the GPU and cached on disk.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cache_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipelines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/precompute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quality.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp)

# SHA-256 of the cache key and JSON of the cache metadata.
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
target_link_libraries(mervane_core PUBLIC OpenSSL::Crypto nlohmann_json::nlohmann_json)
