#pragma once
// The terrain an interactive viewer keeps in a TerrainRenderer: its height
// map, orbit camera and sun, plus the fixed stand-in resources its pass binds
// (made once, by set_viewer_terrain).
#include <cstdint>

#include "gpu/handle.hpp"

namespace mervane::terrain {

struct ViewerTerrain {
  gpu::TextureView height_view;  // R32Float, width x height texels
  uint32_t width = 0;
  uint32_t height = 0;
  float height_min = 0.0f;
  float height_max = 0.0f;
  float camera_radius = 1.0f;
  float camera_phi_deg = 0.0f;
  float camera_theta_deg = 0.0f;
  float fov_deg = 45.0f;
  float sun_azimuth_deg = 0.0f;
  float sun_elevation_deg = 45.0f;
  float sun_intensity = 1.0f;

  // Stand-ins for what a full frame would supply: material and colour-map
  // textures, image-based lighting, and fog, water and material-layer
  // uniforms with everything off or at its defaults.
  struct Resources {
    gpu::Texture material;  // 1x1, one layer, mid grey
    gpu::TextureView material_view;
    gpu::Texture colormap;  // 1x1 white
    gpu::TextureView colormap_view;
    gpu::Texture ibl_cube;  // 1x1x6, black
    gpu::TextureView ibl_cube_view;
    gpu::Texture brdf;  // 1x1, black
    gpu::TextureView brdf_view;
    gpu::Buffer ibl_uniforms;
    gpu::Buffer shading_uniforms;
    gpu::Buffer overlay_uniforms;
    gpu::Buffer fog_uniforms;
    gpu::Buffer water_uniforms;
    gpu::Buffer material_layer_uniforms;
  } resources;
};

}  // namespace mervane::terrain
