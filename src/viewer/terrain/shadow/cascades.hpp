#pragma once
// The terrain viewer's cascade maths: split distances, the light's view, one
// orthographic fit per cascade around the camera's frustum slice, and the
// terrain light matrix the depth passes draw with.
//
//   Mat4 m = terrain_light_matrix(X, Z, zscale, h_range, sun);
//   if (auto ok = fill_cascades(csm.uniforms, csm.config, camera_view_proj, sun, m); !ok) ... ok.error() ...
#include <cstdint>
#include <string>
#include <vector>

#include "core/mat4.hpp"
#include "shadows/csm_config.hpp"
#include "shadows/csm_uniforms.hpp"
#include "util/error.hpp"

namespace mervane::viewer::terrain_scene {

// Lateral and depth pads of every cascade box, in world units.
inline constexpr float kCascadeMinLateralSpan = 500.0f;
inline constexpr float kCascadeMinDepthSpan = 1000.0f;

// n + 1 distances from 1 to `far`: 0.75 of the logarithmic scheme plus 0.25
// of the uniform one.
std::vector<float> cascade_splits(uint32_t n, float far);

// The look-to view from the origin along -`towards_sun`; up is the X axis
// when |towards_sun.y| > 0.99.
Mat4 cascade_light_view(const Vec3& towards_sun);

// The cascade between `near` and `far` of the camera whose inverse
// projection x view is `inverse_camera` (perspective from 1 to
// `max_distance`), fitted in `light_view` for `map_size` texels.
shadows::ShadowCascade fit_cascade(const Mat4& inverse_camera, const Mat4& light_view, float near, float far,
                                   float max_distance, uint32_t map_size, bool stabilize);

// Orthographic light over the whole terrain, `extent_x` by `extent_z` in x
// and z, seen from twice its larger side towards the sun.
Mat4 terrain_light_matrix(float extent_x, float extent_z, float zscale, float h_range, const Vec3& towards_sun);

// Fills direction, light view, cascades and the configured scalars of
// `block`; every cascade's light_view_proj becomes `terrain_light`. Fails
// for more than 4 cascades or an explicit split list shorter than n + 1.
Result<void, std::string> fill_cascades(shadows::CsmUniforms& block, const shadows::CsmConfig& config,
                                        const Mat4& camera_view_proj, const Vec3& towards_sun,
                                        const Mat4& terrain_light);

}  // namespace mervane::viewer::terrain_scene
