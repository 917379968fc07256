// Inputs and vertex stage of a weighted blended transparency resolve: the two
// accumulation targets, their sampler and one full-screen triangle
// (-1, -1), (3, -1), (-1, 3) with uv (0, 0) at the top left. Resolve modules
// start with this text and a newline and add their fs_main.

@group(0) @binding(0) var color_accumulation: texture_2d<f32>;
@group(0) @binding(1) var reveal_accumulation: texture_2d<f32>;
@group(0) @binding(2) var tex_sampler: sampler;

struct VertexOut {
  @builtin(position) clip_position: vec4<f32>,
  @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> VertexOut {
  let x = f32((i << 1u) & 2u) * 2.0 - 1.0;
  let y = f32(i & 2u) * 2.0 - 1.0;
  var out: VertexOut;
  out.clip_position = vec4<f32>(x, y, 0.0, 1.0);
  out.uv = vec2<f32>(x, -y) * 0.5 + 0.5;
  return out;
}
