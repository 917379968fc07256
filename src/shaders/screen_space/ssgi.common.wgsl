// Shared part of the SSGI passes: the settings block and the small helpers.
// Each SSGI module is the camera block, this text and its pass, joined by
// newlines.

struct SsgiSettings {
  radius: f32,
  intensity: f32,
  num_steps: u32,
  step_size: f32,
  inv_resolution: vec2<f32>,
  temporal_alpha: f32,
  temporal_enabled: u32,
  use_half_res: u32,
  upsample_depth_sigma: f32,
  upsample_normal_sigma: f32,
  use_edge_aware: u32,
  _pad1: u32,
  frame_index: u32,
  _pad3: u32,
  _pad4: u32,
  _pad5: u32,
  _pad6: vec4<u32>,
  _pad7: vec3<u32>,
  _pad8: vec4<u32>,
}

const PI: f32 = 3.14159265;

fn decode_normal(n: vec4<f32>) -> vec3<f32> {
  return normalize(n.xyz * 2.0 - 1.0);
}

fn luminance(c: vec3<f32>) -> f32 {
  return dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
}
