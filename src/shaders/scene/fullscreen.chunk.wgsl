// One full-screen triangle for the Scene's screen passes: uv runs 0..1 with
// clip space, (0, 0) at clip (-1, -1). Modules that draw it start with this
// text and a newline.

struct FullscreenOut {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> FullscreenOut {
  let uv = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  var out: FullscreenOut;
  out.position = vec4<f32>(uv * 2.0 - 1.0, 0.0, 1.0);
  out.uv = uv;
  return out;
}
