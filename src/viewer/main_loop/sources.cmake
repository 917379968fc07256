# The viewer's frame loop: one frame in four steps (frame.hpp), the geometry
# and lighting passes, shadows, sky, post effects, fallback and snapshot.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cascades.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/fog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/fog_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/gbuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/postfx/composite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/postfx/effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/postfx/lit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot.cpp)
