// sun_position, sun_position_utc and the SunPosition result.
#include "lighting/sun_position.hpp"

#include "py/class.hpp"

namespace mervane::py {
namespace {

using lighting::SunPosition;

// Free accessor functions in the form computed_ro takes. They expose azimuth and elevation as
// read-only attributes, since the getset list below holds only computed_ro entries.
double azimuth(const SunPosition& p) { return p.azimuth; }
double elevation(const SunPosition& p) { return p.elevation; }

// Returns the unit vector from SunPosition::to_direction, converted by to_py. The axis convention
// is the one stated in the method's docstring.
PyObject* to_direction(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<SunPosition> me = borrow<SunPosition>(self);
    return to_py(me->to_direction());
  });
}

// Returns SunPosition::is_daytime as a Python bool; the object is only borrowed, never changed.
PyObject* is_daytime(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<SunPosition> me = borrow<SunPosition>(self);
    return to_py(me->is_daytime());
  });
}

}  // namespace

template <>
struct ClassDef<SunPosition> {
  static constexpr const char* name = "SunPosition";
  static void define(ClassSpec& c) {
    // ClassDef sets no tp_new. SunPosition objects in this file come from sun_position and
    // sun_position_utc through new_instance; repr text comes from lighting::repr.
    c.repr = repr<SunPosition, lighting::repr>;
    c.methods = {
        method_noargs("to_direction", to_direction,
                      "to_direction($self)\n--\n\nUnit vector towards the sun (y up, north -z, east -x)."),
        method_noargs("is_daytime", is_daytime, "is_daytime($self)\n--\n\nWhether the sun is above the horizon."),
    };
    c.getset = {computed_ro<SunPosition, azimuth>("azimuth"), computed_ro<SunPosition, elevation>("elevation")};
  }
};

}  // namespace mervane::py

namespace {

using mervane::lighting::SunPosition;
using namespace mervane::py;

// Latitude and longitude are read with arg, not finite_arg, and go to solar_position as given.
// Only the time text is parsed and can fail here.
MERVANE_FUNCTION(sun_position, "(latitude, longitude, datetime_utc)",
                 "Solar azimuth and elevation in degrees for a place and a UTC time 'YYYY-MM-DDTHH:MM[:SS][Z]'.") {
  double latitude = arg<double>(a[0]);
  double longitude = arg<double>(a[1]);
  std::string text = arg<std::string>(a[2]);
  auto t = mervane::lighting::parse_utc_datetime(text);
  // A parse failure raises ValueError with the parser's message, before solar_position is called.
  if (!t) raise_value_error(t.error());
  return new_instance(mervane::lighting::solar_position(latitude, longitude, t->year, t->month, t->day, t->hour,
                                                        t->minute, t->second));
}

// Same computation as sun_position, but the time comes as separate numbers. year is a signed
// int32_t and the rest are uint32_t. second defaults to 0, so (lat, lon, 2000, 1, 1, 12, 0) means
// 12:00:00 UTC.
MERVANE_FUNCTION(sun_position_utc, "(latitude, longitude, year, month, day, hour, minute, second=0)",
                 "Solar azimuth and elevation in degrees for a place and a UTC time given as numbers.") {
  double latitude = arg<double>(a[0]);
  double longitude = arg<double>(a[1]);
  auto year = arg<int32_t>(a[2]);
  auto month = arg<uint32_t>(a[3]);
  auto day = arg<uint32_t>(a[4]);
  auto hour = arg<uint32_t>(a[5]);
  auto minute = arg<uint32_t>(a[6]);
  auto second = arg_or<uint32_t>(a[7], 0);
  // No range check on month, day, hour or minute is done here; the values reach solar_position
  // exactly as converted.
  return new_instance(mervane::lighting::solar_position(latitude, longitude, year, month, day, hour, minute, second));
}

// Registers the SunPosition ClassDef defined above through MERVANE_CLASS.
MERVANE_CLASS(SunPosition);

}  // namespace
