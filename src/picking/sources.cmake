# Picking: ray queries, the viewer's picking state over pickable layers,
# selection sets with their highlight styles, and the value records of pick
# results, terrain queries and the lasso.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ray_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/styles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unified.cpp)
