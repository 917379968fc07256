// Points as square sprites shaped in the fragment stage. Each point's
// record comes as four vertices (vertex index 4 x point + corner); the
// transparency and pick draws take corners 0 1 2 alone as one triangle
// around the sprite, (-1, -1), (3, -1) and (-1, 3) in its half sizes: half
// the primitives of a quad. The sprite is the point's square grown by half a
// pixel on each side, room for the soft edge; fragments off the disc weigh
// nothing, and the pick draw keeps only those that carry colour. Positions
// and sizes share the units of `transform`'s input (divided by pixel_scale);
// the soft edge is one pixel of the target, centred on the disc's edge.
#include "instanced.chunk.wgsl"

struct PointUniform {
  transform: mat4x4<f32>,
  viewport_size: vec2<f32>,
  pixel_scale: f32,
  debug_mode: u32,  // 1 outline, 2, 4 depth, 8
  atlas_size: vec2<f32>,
  enable_clip_w_scaling: u32,
  _pad: u32,
  depth_range: vec2<f32>,
  shape_mode: u32,
  lod_threshold: f32,
}

@group(0) @binding(0) var<uniform> uniforms: PointUniform;
@group(0) @binding(1) var atlas_texture: texture_2d<f32>;
@group(0) @binding(2) var atlas_sampler: sampler;

struct PointIn {
  @location(0) position: vec2<f32>,
  @location(1) size: f32,
  @location(2) color: vec4<f32>,
  @location(3) rotation: f32,
  @location(4) uv_offset: vec2<f32>,
}

struct VertexOut {
  @builtin(position) clip_position: vec4<f32>,
  @location(0) local_pos: vec2<f32>,
  @location(1) @interpolate(flat) color: vec4<f32>,
  @location(2) @interpolate(flat) size: f32,
  @location(3) uv: vec2<f32>,
  @location(4) @interpolate(flat) instance_id: u32,
  // One pixel along x and along y, in half sizes: the soft band.
  @location(5) @interpolate(flat) band: vec2<f32>,
  // 1 for the hard disc of shape mode 5: read once per vertex, not per
  // fragment.
  @location(6) @interpolate(flat) hard: u32,
}

// The sprite's vertex at `local` (in half sizes of the point's square from its
// centre, before the square grows).
fn sprite_vertex(v: u32, p: PointIn, local: vec2<f32>) -> VertexOut {
  var out: VertexOut;
  // One pixel along x and along y in clip units; zero for a target without
  // pixels, whose sprites collapse: nothing is drawn.
  let pixel = vec2<f32>(pixel_across(vec2<f32>(1.0, 0.0), uniforms.viewport_size),
                        pixel_across(vec2<f32>(0.0, 1.0), uniforms.viewport_size));
  let half_size = (p.size / uniforms.pixel_scale) * 0.5;
  let band = pixel / half_size;
  // The sprite reaches half a pixel past the point's square, as far as the
  // soft edge.
  let grown = local * (1.0 + 0.5 * band);
  var offset = grown * half_size;
  if (abs(p.rotation) > 0.001) {
    let c = cos(p.rotation);
    let s = sin(p.rotation);
    offset = vec2<f32>(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
  }
  let world = p.position + offset;
  // Selected rather than branched on: the test reads the uniforms alone.
  out.clip_position = select(uniforms.transform * vec4<f32>(world, 0.0, 1.0), vec4<f32>(0.0), pixel.x == 0.0);
  out.local_pos = grown;
  out.color = p.color;
  out.size = p.size;
  out.uv = p.uv_offset + (grown + 1.0) * 0.05;  // one cell of a 10 x 10 atlas over the square
  out.instance_id = v / 4u;
  out.band = band;
  out.hard = select(0u, 1u, uniforms.shape_mode == 5u);
  return out;
}

@vertex
fn vs_main(@builtin(vertex_index) v: u32, p: PointIn) -> VertexOut {
  let corner = v % 4u;
  let local = vec2<f32>(select(-1.0, 3.0, corner == 1u), select(-1.0, 3.0, corner == 2u));
  return sprite_vertex(v, p, local);
}

// Coverage of a disc of radius R (pixels, along the ray from its centre
// through the fragment) at r from its centre: a ramp from 1 to 0 over the
// pixel about the rim. Box filtering a disc puts the middle of that band at
// sqrt(R^2 - 1/12) rather than R (a pixel's spread along any direction has
// variance 1/12); there the ink (the sum of coverage) is the disc's area,
// pi R^2. A disc whose ramp would reach its centre (R below 0.58 px) is
// scaled to keep that ink (pi (m + 1/2)^3 / 3 is the ink of a ramp of
// middle m < 1/2).
fn disc_coverage(r: f32, rr: f32) -> f32 {
  let middle = sqrt(max(rr - 1.0 / 12.0, 0.0));
  let head = middle + 0.5;
  let scale = select(3.0 * rr / (head * head * head), 1.0, middle >= 0.5);
  return min(clamp(head - r, 0.0, 1.0) * scale, 1.0);
}

// Soft circle of the round point, measured in pixels along the ray from its
// centre through the fragment (the sprite is an ellipse on a target whose
// pixels span unequal clip units).
fn circle_coverage(in: VertexOut) -> f32 {
  let q = dot(in.local_pos, in.local_pos);
  let p = in.local_pos / in.band;  // pixels from the centre
  let pp = dot(p, p);
  // The rim lies |p| / |local| pixels out along the ray; at the centre, along x.
  let rr = select(1.0 / (in.band.x * in.band.x), pp / q, q > 1e-12);
  return disc_coverage(sqrt(pp), rr);
}

// The weight of a fragment before colour: the soft circle, or in shape mode
// 5 the hard disc.
fn shape_coverage(in: VertexOut) -> f32 {
  if (in.hard == 1u) {
    return select(1.0, 0.0, dot(in.local_pos, in.local_pos) > 1.0);
  }
  return circle_coverage(in);
}

@fragment
fn fs_oit(in: VertexOut) -> OitOut {
  return oit_out(in.color, shape_coverage(in));
}

fn outside_square(in: VertexOut) -> bool {
  return max(abs(in.local_pos.x), abs(in.local_pos.y)) > 1.0;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  // Off the grown square, in the rest of the triangle around it.
  if (any(abs(in.local_pos) > 1.0 + 0.5 * in.band)) {
    discard;
  }
  let atlas = textureSampleLevel(atlas_texture, atlas_sampler, in.uv, 0.0);
  var color = in.color;
  let r2 = dot(in.local_pos, in.local_pos);
  if (uniforms.shape_mode == 5u && in.size >= uniforms.lod_threshold) {
    // Sphere impostor.
    if (r2 > 1.0) {
      discard;
    }
    let z = sqrt(max(0.0, 1.0 - r2));
    let n = normalize(vec3<f32>(in.local_pos, z));
    let l = normalize(vec3<f32>(0.5, 0.5, 1.0));
    color = vec4<f32>(color.rgb * (0.3 + 0.7 * max(0.0, dot(n, l))), color.a);
  } else if (uniforms.shape_mode == 4u && uniforms.atlas_size.x > 1.0) {
    if (outside_square(in)) {
      discard;
    }
    color = color * atlas;
  } else {
    color.a = color.a * circle_coverage(in);
  }
  if ((uniforms.debug_mode & 1u) != 0u && max(abs(in.local_pos.x), abs(in.local_pos.y)) > 0.9) {
    color = vec4<f32>(1.0, 0.0, 0.0, 1.0);
  }
  if ((uniforms.debug_mode & 4u) != 0u) {
    let d = in.clip_position.z / in.clip_position.w;
    color = vec4<f32>(d, 0.5, 1.0 - d, color.a);
  }
  return straight_out(color.rgb, color.a);
}

// Square sprite with the same soft band about its edge; compiled with the
// module, drawn by no pipeline.
@fragment
fn fs_shape_main(in: VertexOut) -> @location(0) vec4<f32> {
  let across_x = abs(in.local_pos.x) >= abs(in.local_pos.y);
  let r = select(abs(in.local_pos.y), abs(in.local_pos.x), across_x);
  let band = select(in.band.y, in.band.x, across_x);
  return straight_out(in.color.rgb, in.color.a * clamp((1.0 - r) / band + 0.5, 0.0, 1.0));
}
