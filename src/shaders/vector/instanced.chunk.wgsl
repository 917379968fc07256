// What the instanced line and point modules share: the pick block at binding
// 3 with the pick entry point, the two transparency outputs and the colour
// pipelines' output. The module brings VertexOut with its flat `instance_id`.

struct PickUniform {
  pick_id: u32,
  _pad0: u32,
  _pad1: u32,
  _pad2: u32,
}

@group(0) @binding(3) var<uniform> pick: PickUniform;

struct OitOut {
  @location(0) accumulation: vec4<f32>,
  @location(1) reveal: f32,
}

// Colour weighted by its coverage, and the revealage 1 - coverage.
fn oit_out(rgb: vec3<f32>, alpha: f32) -> OitOut {
  var out: OitOut;
  out.accumulation = vec4<f32>(rgb * alpha, alpha);
  out.reveal = 1.0 - alpha;
  return out;
}

// Gamma-encoded colour with straight alpha; nearly clear fragments are dropped.
fn straight_out(rgb: vec3<f32>, alpha: f32) -> vec4<f32> {
  if (alpha < 0.01) {
    discard;
  }
  return vec4<f32>(pow(rgb, vec3<f32>(1.0 / 2.2)), alpha);
}

// Instance j of a pick draw writes the draw's first id + j.
@fragment
fn fs_pick(in: VertexOut) -> @location(0) u32 {
  return pick.pick_id + in.instance_id;
}
