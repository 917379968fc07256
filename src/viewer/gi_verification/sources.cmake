# The GI verification harness inside the viewer: the capture queue and the
# state a capture saves, the test scenes, the re-run GI chain, composites,
# read-backs, the G-buffer dump and the report sections (captures/ holds the
# captures themselves).
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/capture_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gi_composite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gi_readback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gi_reexec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gi_stack_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_limit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/specular_preservation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ssr_scene.cpp)
