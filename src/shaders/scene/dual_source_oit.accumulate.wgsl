// Transparent-fragment accumulation: output 0 carries the premultiplied
// colour, output 1 the coverage and its depth weight.

struct DualSourceOITUniforms {
  alpha_correction: f32,
  depth_weight_scale: f32,
  max_fragments: f32,
  premultiply_factor: f32,
}

@group(0) @binding(0) var<uniform> uniforms: DualSourceOITUniforms;

struct VertexIn {
  @location(0) position: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) uv: vec2<f32>,
}

struct VertexOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) world: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) uv: vec2<f32>,
  @location(3) view_depth: f32,
}

struct Accumulation {
  @location(0) color: vec4<f32>,
  @location(1) weight: vec4<f32>,
}

@vertex
fn vs_main(in: VertexIn) -> VertexOut {
  var out: VertexOut;
  out.clip = vec4<f32>(in.position, 1.0);
  out.world = in.position;
  out.normal = normalize(in.normal);
  out.uv = in.uv;
  out.view_depth = out.clip.z / out.clip.w;
  return out;
}

fn weight(depth: f32, alpha: f32) -> f32 {
  let d = 1.0 - clamp(depth * 0.5 + 0.5, 0.0, 1.0);
  return clamp(alpha * d * d * uniforms.depth_weight_scale, 0.001, 1000.0);
}

fn accumulate(colour: vec3<f32>, alpha: f32, depth: f32) -> Accumulation {
  let a = pow(alpha, uniforms.alpha_correction);
  var out: Accumulation;
  out.color = vec4<f32>(colour * a * uniforms.premultiply_factor, a);
  out.weight = vec4<f32>(a, weight(depth, alpha), 1.0, 1.0 / uniforms.max_fragments);
  return out;
}

@fragment
fn fs_main(in: VertexOut) -> Accumulation {
  return accumulate(vec3<f32>(0.5, 0.7, 0.9), 0.6, in.view_depth);
}

@fragment
fn fs_terrain(in: VertexOut) -> Accumulation {
  let y = in.world.y;
  let alpha = smoothstep(0.0, 1.0, y) * 0.7;
  let colour = mix(vec3<f32>(0.2, 0.5, 0.1), vec3<f32>(0.6, 0.4, 0.2), y);
  return accumulate(colour, alpha, in.view_depth);
}
