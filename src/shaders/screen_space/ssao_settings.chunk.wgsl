struct SsaoSettings {
  radius: f32,
  intensity: f32,
  bias: f32,
  num_samples: u32,
  technique: u32,
  frame_index: u32,
  inv_resolution: vec2<f32>,
  proj_scale: f32,
  ao_min: f32,
}
