// The per-frame camera block of the screen-space passes (352 bytes, matrices
// column-major). Modules that read it start with this text and a newline.

struct CameraParams {
  view_matrix: mat4x4<f32>,
  inv_view_matrix: mat4x4<f32>,
  proj_matrix: mat4x4<f32>,
  inv_proj_matrix: mat4x4<f32>,
  prev_view_proj_matrix: mat4x4<f32>,
  camera_pos: vec3<f32>,
  frame_index: u32,
  jitter_offset: vec2<f32>,
  _pad_jitter: vec2<f32>,
}
