// One triangle over the whole target: (-1, -1), (3, -1), (-1, 3), with uv
// (0, 0) at the top-left corner of the image.

struct FullscreenOut {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) v: u32) -> FullscreenOut {
  let x = f32((v << 1u) & 2u);
  let y = f32(v & 2u);
  var out: FullscreenOut;
  out.position = vec4<f32>(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
  out.uv = vec2<f32>(x, 1.0 - y);
  return out;
}
