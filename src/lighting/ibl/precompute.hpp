#pragma once
// The three precompute passes over an IblRenderer's environment cube: the
// diffuse irradiance cube, the GGX-prefiltered specular cube (one mip level
// per roughness step) and the split-sum BRDF table. Each records and submits
// its work without waiting; later submissions on the queue see the results.
#include "lighting/ibl/renderer.hpp"

namespace mervane::ibl {

// "Environment cube not available" without an environment.
Status generate_irradiance_map(IblRenderer& r, WGPUDevice device, WGPUQueue queue);
Status generate_specular_map(IblRenderer& r, WGPUDevice device, WGPUQueue queue);
Status generate_brdf_lut(IblRenderer& r, WGPUDevice device, WGPUQueue queue);

}  // namespace mervane::ibl
