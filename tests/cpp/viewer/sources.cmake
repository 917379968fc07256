target_sources(mervane_cpp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_camera_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_deferred.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_event_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_fog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_fog_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_geom_bind_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_grammar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_oit_taa_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_overlay_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_overlay_composite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_picking_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_stdin_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_terrain_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_terrain_dem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_terrain_pbr.cpp)
