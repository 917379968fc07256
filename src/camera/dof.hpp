#pragma once
// Thin-lens depth-of-field quantities in single precision. All lengths are in
// the caller's one unit. Validity of every argument: finite and > 0.
#include <optional>
#include <string>

namespace mervane::camera {

// "<name> must be finite and > 0" when `value` is not finite and positive.
std::optional<std::string> check_positive(const char* name, float value);

inline float f_stop_to_aperture(float f_stop) { return 1.0f / f_stop; }
inline float aperture_to_f_stop(float aperture) { return 1.0f / aperture; }

// H = f^2 / (c N) + f.
float hyperfocal_distance(float focal_length, float f_stop, float circle_of_confusion);

struct DofRange {
  float near_distance;
  float far_distance;  // +inf when the focus lies at or beyond H - f
};
DofRange depth_of_field_range(float focal_length, float f_stop, float focus_distance,
                              float circle_of_confusion);

// Circle of confusion of a point at `depth`; 0 when (f + s) d < 0.001.
float circle_of_confusion(float depth, float focal_length, float aperture, float focus_distance,
                          float sensor_size);

}  // namespace mervane::camera
