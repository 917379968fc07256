target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/building_properties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cityjson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osm_buildings.cpp)
