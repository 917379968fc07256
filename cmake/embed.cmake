# Embeds every .wgsl file of a folder into the target as text, so the installed
# module never searches for loose shader files. Look-up: shaders/registry.hpp.
function(mervane_embed_shaders target dir)
  file(GLOB_RECURSE _wgsl CONFIGURE_DEPENDS "${dir}/*.wgsl")
  list(SORT _wgsl)
  set(_out "${CMAKE_BINARY_DIR}/generated/embedded_shaders.cpp")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${_out} -DROOT=${dir} "-DFILES=${_wgsl}"
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_shaders_script.cmake"
    DEPENDS ${_wgsl} "${CMAKE_SOURCE_DIR}/cmake/embed_shaders_script.cmake"
    COMMENT "Embedding WGSL sources"
    VERBATIM)
  target_sources(${target} PRIVATE "${_out}")
endfunction()
