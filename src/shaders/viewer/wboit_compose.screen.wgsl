// Resolves the weighted blended transparency targets over the frame: the
// resolved colour with coverage 1 - revealage, blended by that coverage.

@group(0) @binding(0) var color_accumulation: texture_2d<f32>;
@group(0) @binding(1) var reveal_accumulation: texture_2d<f32>;
@group(0) @binding(2) var tex_sampler: sampler;

struct VertexOutput {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) v: u32) -> VertexOutput {
  let x = f32((v << 1u) & 2u) * 2.0 - 1.0;
  let y = f32(v & 2u) * 2.0 - 1.0;
  var out: VertexOutput;
  out.position = vec4<f32>(x, y, 0.0, 1.0);
  out.uv = vec2<f32>(x, -y) * 0.5 + 0.5;
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
  let accum = textureSample(color_accumulation, tex_sampler, in.uv);
  let reveal = textureSample(reveal_accumulation, tex_sampler, in.uv).r;
  let epsilon = 1e-5;
  var color = vec3<f32>(0.0);
  if (accum.a > epsilon) {
    color = accum.rgb / accum.a;
  }
  return vec4<f32>(color, 1.0 - reveal);
}
