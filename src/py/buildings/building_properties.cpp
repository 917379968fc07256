// infer_roof_type_py, material_from_tags_py and material_from_name_py.
#include "buildings/building_materials.hpp"
#include "buildings/roof_type.hpp"
#include "py/buildings/material_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

using buildings::PropertyMap;

// A JSON object whose members are all strings, as a tag map.
Result<PropertyMap, std::string> read_tags(const Json& doc) {
  // Anything other than an object, a JSON array for example, fails with a message that names its
  // type.
  if (!doc.is_object()) return "expected a JSON object of string values, got " + std::string(doc.type_name());
  PropertyMap tags;
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string())
      return "member " + Json(key).dump() + " is " + value.type_name() + ", expected a string";
    tags.emplace(key, value.get_ref<const std::string&>());
  }
  return tags;
}

Json parse_or_raise(const std::string& text) {
  auto doc = read_json(text);
  // Malformed text raises ValueError prefixed "invalid JSON: ".
  if (!doc) raise_value_error("invalid JSON: " + doc.error());
  return std::move(doc).value();
}

}  // namespace

MERVANE_FUNCTION(infer_roof_type_py, "(properties_json)",
                 "Python binding for roof type inference from GeoJSON properties") {
  const Json doc = parse_or_raise(arg<std::string>(a[0]));
  // The whole parsed document goes to infer_roof_type by pointer, and the result is the roof
  // type's name as a str.
  return to_py(std::string(buildings::roof_type_name(buildings::infer_roof_type(&doc))));
}

MERVANE_FUNCTION(material_from_tags_py, "(tags_json)", "Python binding for material inference from OSM tags") {
  auto tags = read_tags(parse_or_raise(arg<std::string>(a[0])));
  // Valid JSON with a non-string member, or one that is not an object, is also reported under
  // "invalid JSON: ", followed by read_tags' text.
  if (!tags) raise_value_error("invalid JSON: " + tags.error());
  return material_to_dict(buildings::infer_building_material(*tags), true);
}

MERVANE_FUNCTION(material_from_name_py, "(name)", "Python binding for material by name") {
  // Passing full = true adds "ior" and "emissive" to the three base keys of the dict.
  return material_to_dict(buildings::material_by_name(arg<std::string>(a[0])), true);
}

}  // namespace mervane::py
