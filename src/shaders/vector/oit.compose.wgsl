// Resolve of the weighted blended transparency targets: average colour,
// Reinhard tone mapping, 1/2.2 gamma; alpha from the reveal product.

@group(0) @binding(0) var color_accumulation: texture_2d<f32>;
@group(0) @binding(1) var reveal_accumulation: texture_2d<f32>;
@group(0) @binding(2) var tex_sampler: sampler;

struct VertexOut {
  @builtin(position) clip_position: vec4<f32>,
  @location(0) uv: vec2<f32>,
}

// One full-screen triangle: (-1, -1), (3, -1), (-1, 3); uv (0, 0) is top-left.
@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> VertexOut {
  let x = f32((i << 1u) & 2u) * 2.0 - 1.0;
  let y = f32(i & 2u) * 2.0 - 1.0;
  var out: VertexOut;
  out.clip_position = vec4<f32>(x, y, 0.0, 1.0);
  out.uv = vec2<f32>(x, -y) * 0.5 + 0.5;
  return out;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  let accum = textureSample(color_accumulation, tex_sampler, in.uv);
  let reveal = textureSample(reveal_accumulation, tex_sampler, in.uv).r;
  var color = vec3<f32>(0.0);
  if (accum.a > 0.00001) {
    color = accum.rgb / accum.a;
  }
  let alpha = 1.0 - reveal;
  color = color / (1.0 + color);
  color = pow(color, vec3<f32>(1.0 / 2.2));
  return vec4<f32>(color, alpha);
}
