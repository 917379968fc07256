// A flat dark violet over the whole target: the picture when nothing else drew.

struct VsOut {
  @builtin(position) pos: vec4<f32>,
};

@vertex
fn vs_fb(@builtin(vertex_index) vid: u32) -> VsOut {
  let x = f32((vid << 1u) & 2u);
  let y = f32(vid & 2u);
  var out: VsOut;
  out.pos = vec4<f32>(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
  return out;
}

@fragment
fn fs_fb() -> @location(0) vec4<f32> {
  return vec4<f32>(0.05, 0.0, 0.15, 1.0);
}
