// Depth-only pass of the scene mesh into one shadow cascade.
struct CsmCamera {
  light_view_proj: mat4x4<f32>,
};

@group(0) @binding(0) var<uniform> camera: CsmCamera;

struct VSIn {
  @location(0) pos: vec3<f32>,
  @location(1) nrm: vec3<f32>,
  @location(2) uv: vec2<f32>,
  @location(3) rough_metal: vec2<f32>,
};

@vertex
fn vs_main(in: VSIn) -> @builtin(position) vec4<f32> {
  return camera.light_view_proj * vec4<f32>(in.pos, 1.0);
}

@fragment
fn fs_main() {}
