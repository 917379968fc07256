#pragma once
// One reader per section of the terrain configuration. Strict readers take
// the section object and return the first failure in reading order; lenient
// readers take the section object (or a source that reads nothing when the
// section is missing) and never fail.
#include <array>

#include "terrain/params/readers.hpp"

namespace mervane::terrain {

// Required sections.
ParamResult<LightSection> read_light_section(AttrSource& s);
ParamResult<TriplanarSection> read_triplanar_section(AttrSource& s);
ParamResult<PomSection> read_pom_section(AttrSource& s);
ParamResult<LodSection> read_lod_section(AttrSource& s);
ParamResult<ClampSection> read_clamp_section(AttrSource& s);
ParamResult<SamplingSection> read_sampling_section(AttrSource& s);
ParamResult<ShadowsSection> read_shadows_section(AttrSource& s);

// Optional sections.
FogSection read_fog_section(AttrSource& s);
VolumetricsSection read_volumetrics_section(AttrSource& s);
SkySection read_sky_section(AttrSource& s);
ReflectionSection read_reflection_section(AttrSource& s);
DetailSection read_detail_section(AttrSource& s);
HeightAoSection read_height_ao_section(AttrSource& s);
SunVisibilitySection read_sun_visibility_section(AttrSource& s);
BloomSection read_bloom_section(AttrSource& s);
MaterialsSection read_materials_section(AttrSource& s);
VectorOverlaySection read_vector_overlay_section(AttrSource& s);
TonemapSection read_tonemap_section(AttrSource& s);
AovSection read_aov_section(AttrSource& s);
DofSection read_dof_section(AttrSource& s);
MotionBlurSection read_motion_blur_section(AttrSource& s);
LensEffectsSection read_lens_effects_section(AttrSource& s);
DenoiseSection read_denoise_section(AttrSource& s);

// Unit vector toward a light at azimuth (from +x toward +y) and elevation,
// degrees, in 32-bit arithmetic; z up.
std::array<float, 3> light_direction(float azimuth_deg, float elevation_deg);

}  // namespace mervane::terrain
