/*
 * Maps building properties to a RoofType. infer_roof_type takes the first roof shape key that is
 * present and reads it through from_shape_tag; otherwise it classifies the building tag with
 * from_building_type, which may also read religion and denomination. kNames is both the
 * enum-to-name table and the shape-tag vocabulary, so its order must match the RoofType
 * enumerators. The JSON overload first flattens an object to texts with property_texts.
 */
#include "buildings/roof_type.hpp"

#include <array>
#include <initializer_list>
#include <utility>

#include "util/utf8.hpp"

namespace mervane::buildings {
namespace {

// Index i holds the name of the enumerator with value i, because from_shape_tag casts the matching
// index back to RoofType; a new type must go in at its enum position.
constexpr std::array<std::string_view, 10> kNames = {"flat", "gabled",  "hipped", "pyramidal", "dome",
                                                     "mansard", "shed", "gambrel", "onion", "skillion"};

RoofType from_shape_tag(std::string_view text) {
  const std::string lowered = text::lower_for_ascii_lookup(text);
  const std::string_view shape = text::trim(lowered);
  // Lean-to spellings have no entry of their own and map to Shed; for example " Lean-To " lowers
  // and trims to "lean-to".
  if (shape == "lean_to" || shape == "lean-to") return RoofType::Shed;
  for (size_t i = 0; i < kNames.size(); ++i)
    if (shape == kNames[i]) return static_cast<RoofType>(i);
  // An unknown shape text gives Flat outright: the building tag is not consulted.
  return RoofType::Flat;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (s == w) return true;
  return false;
}

RoofType from_building_type(std::string_view text, const PropertyMap& m) {
  const std::string type = text::lower_for_ascii_lookup(text);
  // The match is exact against the lowered text with no trimming, so " house" falls through to
  // Flat.
  if (one_of(type, {"house", "cabin", "farm", "barn", "detached", "bungalow", "terrace", "residential",
                    "semidetached_house"}))
    return RoofType::Gabled;
  if (one_of(type, {"hotel", "apartments", "dormitory", "temple", "shrine"})) return RoofType::Hipped;
  if (one_of(type, {"shed", "carport", "greenhouse"})) return RoofType::Shed;
  if (one_of(type, {"church", "chapel", "mosque", "cathedral"})) {
    const std::string* religion = find_property(m, "religion");
    const std::string* denomination = find_property(m, "denomination");
    // Onion needs religion exactly "christian" and a denomination containing "orthodox" as a
    // substring; neither text is lowered, so "Christian" gives Gabled.
    const bool orthodox = religion && *religion == "christian" && denomination &&
                          denomination->find("orthodox") != std::string::npos;
    return orthodox ? RoofType::Onion : RoofType::Gabled;
  }
  return RoofType::Flat;
}

}  // namespace

std::string_view roof_type_name(RoofType t) { return kNames[static_cast<size_t>(t)]; }

RoofType infer_roof_type(const PropertyMap& m) {
  // Key order is priority. A present key with unrecognised text still ends the search with Flat
  // rather than trying the next key or the building tag.
  for (const char* key : {"building:roof:shape", "roof:shape", "roof_shape"})
    if (const std::string* shape = find_property(m, key)) return from_shape_tag(*shape);
  if (const std::string* building = find_property(m, "building")) return from_building_type(*building, m);
  return RoofType::Flat;
}

RoofType infer_roof_type(const Json* properties) {
  // A null or non-object value returns Flat without building a map.
  if (!properties || !properties->is_object()) return RoofType::Flat;
  return infer_roof_type(property_texts(*properties));
}

}  // namespace mervane::buildings
