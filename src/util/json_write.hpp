#pragma once
// JSON reports in the form Python's json.dumps(obj, indent=N, sort_keys=True)
// gives, byte for byte, so that reports written here and by Python tools
// compare as text: members in ascending byte order of their names, N-space
// indentation, ", " never at line ends, "{}" and "[]" for empty containers,
// non-ASCII text escaped as \uXXXX, floats in their shortest round-trip
// form with Python's layout ("0.1", "2.0", "1e-05", "1e+16"), no final
// newline. A NaN or infinite float is written null.
#include <string>

#include "util/json_read.hpp"

namespace mervane {

std::string json_pretty_text(const Json& value, int indent = 2);

// The shortest text that reads back to `v`, laid out as Python's repr.
std::string python_float_text(double v);

}  // namespace mervane
