/*
 * Flattens a JSON object's scalar members into texts: strings as they are, numbers through
 * json_number_text, and booleans as "true" or "false". Other members are dropped, and a non-object
 * gives an empty map.
 */
#include "buildings/property_map.hpp"

namespace mervane::buildings {

PropertyMap property_texts(const Json& object) {
  PropertyMap out;
  if (!object.is_object()) return out;
  for (const auto& [name, value] : object.items()) {
    if (value.is_string()) out.emplace(name, value.get_ref<const std::string&>());
    else if (value.is_number()) out.emplace(name, json_number_text(value));
    else if (value.is_boolean()) out.emplace(name, value.get<bool>() ? "true" : "false");
  }
  return out;
}

}  // namespace mervane::buildings
