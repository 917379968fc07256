#pragma once
// Building properties (OSM-style tags, CityJSON attributes) as texts: the
// common input of the roof-type and material inference.
#include <functional>
#include <map>
#include <string>

#include "util/json_read.hpp"

namespace mervane::buildings {

using PropertyMap = std::map<std::string, std::string, std::less<>>;

// The members of a JSON object as texts: a string as it is, a number as its
// JSON text (12 and 12.0 stay apart), true and false as "true" and "false";
// null, array and object members are left out. Anything but an object gives
// an empty map.
PropertyMap property_texts(const Json& object);

// The text of `key`, or null when the map has none.
inline const std::string* find_property(const PropertyMap& m, std::string_view key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace mervane::buildings
