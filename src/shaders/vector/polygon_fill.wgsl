// Filled polygons: tessellated positions through the fit transform, the
// fill colour as is (linear; the sRGB target encodes it on store).

struct PolygonUniform {
  transform: mat4x4<f32>,
  fill_color: vec4<f32>,
  stroke_color: vec4<f32>,
  stroke_width: f32,
  _pad0: f32,
  _pad1: f32,
  _pad2: f32,
}

@group(0) @binding(0) var<uniform> uniforms: PolygonUniform;

struct VertexOut {
  @builtin(position) clip_position: vec4<f32>,
  @location(0) world_pos: vec2<f32>,
  @location(1) uv: vec2<f32>,
}

@vertex
fn vs_main(@location(0) position: vec2<f32>, @location(1) uv: vec2<f32>) -> VertexOut {
  var out: VertexOut;
  out.clip_position = uniforms.transform * vec4<f32>(position, 0.0, 1.0);
  out.world_pos = position;
  out.uv = uv;
  return out;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  return uniforms.fill_color;
}
