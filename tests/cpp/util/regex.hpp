#pragma once
// <regex> for the tests. In the sanitizer build (-O1) GCC 12 warns inside its
// pattern compiler (-Wmaybe-uninitialized on a moved std::function, a false
// positive). The warning is placed at the header's own lines, so it is
// silenced around the include, not around a use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
