// What the line and point modules share: the pick block at binding 3 with
// the pick entry point, the pixel measure of their soft edges, the two
// transparency outputs and the colour pipelines' output. The module brings
// VertexOut with its flat `instance_id`.

struct PickUniform {
  pick_id: u32,
  _pad0: u32,
  _pad1: u32,
  _pad2: u32,
}

@group(0) @binding(3) var<uniform> pick: PickUniform;

// One pixel across a unit direction n, in clip units: a distance e along n
// spans e / |n * (2/W, 2/H)| pixels of a W x H target. Zero for a target
// without pixels.
fn pixel_across(n: vec2<f32>, viewport: vec2<f32>) -> f32 {
  if (!(viewport.x >= 1.0 && viewport.y >= 1.0)) {
    return 0.0;
  }
  return length(n * (2.0 / viewport));
}

struct OitOut {
  @location(0) accumulation: vec4<f32>,
  @location(1) reveal: f32,
}

// A fragment weighs coverage x the colour's alpha: the colour scaled by that
// weight with the weight, and the revealage 1 - weight.
fn oit_out(color: vec4<f32>, coverage: f32) -> OitOut {
  let c = clamp(color, vec4<f32>(0.0), vec4<f32>(1.0));
  let weight = clamp(coverage, 0.0, 1.0) * c.a;
  var out: OitOut;
  out.accumulation = vec4<f32>(c.rgb * weight, weight);
  out.reveal = 1.0 - weight;
  return out;
}

// Linear colour with straight alpha for the colour pipelines, whose sRGB
// target encodes it; nearly clear fragments are dropped.
fn straight_out(rgb: vec3<f32>, alpha: f32) -> vec4<f32> {
  if (alpha < 0.01) {
    discard;
  }
  return vec4<f32>(rgb, alpha);
}

// Shape i of a pick draw writes the draw's first id + i.
@fragment
fn fs_pick(in: VertexOut) -> @location(0) u32 {
  return pick.pick_id + in.instance_id;
}
