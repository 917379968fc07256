// What the line and point modules share: the pick block at binding 3 with
// the pick entry point, the pixel measure and shape of their soft edges, the
// two transparency outputs and the colour pipelines' output. The module
// brings VertexOut with its flat `instance_id` and shape_coverage(in), the
// share of the fragment's pixel that its shape covers.

struct PickUniform {
  pick_id: u32,
  _pad0: u32,
  _pad1: u32,
  _pad2: u32,
}

@group(0) @binding(3) var<uniform> pick: PickUniform;

// One pixel across a unit direction n, in clip units: a distance e along n
// spans e / |n * (2/W, 2/H)| pixels of a W x H target. Zero for a target
// without pixels. No branch tests the viewport alone: the software driver
// would specialise the shader on it anew in every command buffer and keep
// each copy.
fn pixel_across(n: vec2<f32>, viewport: vec2<f32>) -> f32 {
  return select(0.0, length(n * (2.0 / viewport)), viewport.x >= 1.0 && viewport.y >= 1.0);
}

// The share of a pixel on the inner side of an edge at signed distance s
// (pixels, positive when the pixel's centre is inside) whose normal is the
// unit vector n in pixels: the pixel box filtering a half-plane. It rises
// from 0 to 1 over (|n.x| + |n.y|) / 2 either side of the edge, half a
// pixel along an axis; summed over pixels, shares give a shape's area.
fn pixel_share(s: f32, n: vec2<f32>) -> f32 {
  let a = max(abs(n.x), abs(n.y));
  let b = max(min(abs(n.x), abs(n.y)), 1e-4);
  let t = abs(s);
  let gap = max(0.5 * (a + b) - t, 0.0);
  // Beyond the middle: linear across the flat part of the pixel's
  // projection on n, quadratic over its two corners.
  let past = select(0.5 - gap * gap / (2.0 * a * b), t / a, t <= 0.5 * (a - b));
  return 0.5 + sign(s) * past;
}

struct OitOut {
  @location(0) accumulation: vec4<f32>,
  @location(1) reveal: f32,
}

// Coverage below this is none: the half-float revealage would keep nothing
// of it, and the pick draw would mark pixels that carry no colour.
const MIN_COVERAGE: f32 = 1.0 / 1024.0;

// A fragment weighs coverage x the colour's alpha: the colour scaled by that
// weight with the weight, and the revealage 1 - weight.
fn oit_out(color: vec4<f32>, coverage: f32) -> OitOut {
  let c = clamp(color, vec4<f32>(0.0), vec4<f32>(1.0));
  let weight = select(0.0, min(coverage, 1.0), coverage >= MIN_COVERAGE) * c.a;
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

struct OitPickOut {
  @location(0) accumulation: vec4<f32>,
  @location(1) reveal: f32,
  @location(2) id: u32,
}

// The transparency and pick draws in one, into the accumulation pass with a
// pick target third. Fragments that carry no colour weigh nothing in the
// transparency and are dropped.
@fragment
fn fs_oit_pick(in: VertexOut) -> OitPickOut {
  let coverage = shape_coverage(in);
  if (!(coverage >= MIN_COVERAGE)) {
    discard;
  }
  let o = oit_out(in.color, coverage);
  return OitPickOut(o.accumulation, o.reveal, pick.pick_id + in.instance_id);
}

// Shape i of a pick draw writes the draw's first id + i on the pixels its
// transparency draw colours.
@fragment
fn fs_pick(in: VertexOut) -> @location(0) u32 {
  if (!(shape_coverage(in) >= MIN_COVERAGE)) {
    discard;
  }
  return pick.pick_id + in.instance_id;
}
