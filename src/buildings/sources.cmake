# Building import: CityJSON documents (cityjson/), OSM footprints extruded to
# blocks, and the roof types and materials inferred from building properties.
target_sources(mervane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/building_materials.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osm_buildings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/property_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roof_type.cpp)
