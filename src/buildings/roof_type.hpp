#pragma once
// Roof shape of a building guessed from its properties: an explicit roof
// shape tag decides alone, else the building type.
#include <cstdint>
#include <string_view>

#include "buildings/property_map.hpp"

namespace mervane::buildings {

enum class RoofType : uint8_t { Flat, Gabled, Hipped, Pyramidal, Dome, Mansard, Shed, Gambrel, Onion, Skillion };

// "flat", "gabled", ... (the name in lower case).
std::string_view roof_type_name(RoofType t);

// The first of building:roof:shape, roof:shape and roof_shape present decides
// (lower-cased and trimmed; unknown text is Flat); otherwise `building`
// (lower-cased, not trimmed); churches, chapels, mosques and cathedrals of
// Christian Orthodox denomination get onion domes.
RoofType infer_roof_type(const PropertyMap& properties);
// The same for a JSON value: anything but an object (or none) is Flat.
RoofType infer_roof_type(const Json* properties);

}  // namespace mervane::buildings
