#pragma once
// The per-frame bind group of the lit terrain: the frame's uniforms, the
// height map, the overlay composite, the cascaded shadow maps and their
// uniform block, with 1 x 1 fallbacks for inputs that do not exist.
#include <cstdint>
#include <string>
#include <string_view>

#include "shadows/csm_uniforms.hpp"
#include "viewer/terrain/scene/pipeline_init.hpp"

namespace mervane::viewer::terrain_scene {

// Shadow technique of the lit shader for "none": no shadow sampling at all.
inline constexpr uint32_t kShadowTechniqueNone = 255;

// "hard" 0, "pcf" 1, "pcss" 2, "vsm" 3, "evsm" 4, "msm" 5 (any case);
// "none" kShadowTechniqueNone; anything else 1.
uint32_t shadow_technique_index(std::string_view word);

// The block the shader reads: the renderer's copy with the technique, its
// kernel size, the scene's debug mode and the moment bias / light size.
shadows::CsmUniforms compose_csm_uniforms(const shadows::CsmUniforms& renderer_copy,
                                          const ViewerTerrainPbrConfig& config);

// The "[csm_uniforms]" summary lines of a composed block.
std::string csm_uniforms_report(const shadows::CsmUniforms& block);

// Creates the 1 x 1 R32Float fallback (texel 1.0) when absent.
Result<void, std::string> ensure_fallback_texture(ViewerTerrainScene& scene);

// Uploads `uniforms`, composes and uploads the shadow block and replaces
// `pbr_bind_group`. Does nothing without the layout or a terrain; without a
// CSM renderer it reports the error line and keeps the previous group.
void prepare_pbr_bind_group(ViewerTerrainScene& scene, const TerrainPbrUniforms& uniforms);
// The same into the snapshot's own buffer and `snapshot_pbr_bind_group`.
void prepare_snapshot_pbr_bind_group(ViewerTerrainScene& scene, const TerrainPbrUniforms& uniforms);

}  // namespace mervane::viewer::terrain_scene
