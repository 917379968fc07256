// Points as square sprites shaped in the fragment stage. Each point's
// record comes as four vertices (vertex index 4 x point + corner). The pick
// draw (vs_pick) makes them the square itself, drawn as the triangles 0 1 2
// and 2 1 3; the transparency draw (vs_main) takes corners 0 1 2 alone as one
// triangle around the square, (-1, -1), (3, -1) and (-1, 3) in half sizes:
// half the primitives, and fragments outside the square weigh nothing.
// Positions and sizes share the units of `transform`'s input (divided by
// pixel_scale); the soft edge is one pixel of the target, inside the sprite.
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
}

// The sprite's vertex at `local` (in half sizes from the centre).
fn sprite_vertex(v: u32, p: PointIn, local: vec2<f32>) -> VertexOut {
  var out: VertexOut;
  // One pixel along x and along y in clip units; zero for a target without
  // pixels, whose sprites collapse: nothing is drawn.
  let pixel = vec2<f32>(pixel_across(vec2<f32>(1.0, 0.0), uniforms.viewport_size),
                        pixel_across(vec2<f32>(0.0, 1.0), uniforms.viewport_size));
  if (pixel.x == 0.0) {
    out.clip_position = vec4<f32>(0.0);
    return out;
  }
  let half_size = (p.size / uniforms.pixel_scale) * 0.5;
  var offset = local * half_size;
  if (abs(p.rotation) > 0.001) {
    let c = cos(p.rotation);
    let s = sin(p.rotation);
    offset = vec2<f32>(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
  }
  let world = p.position + offset;
  out.clip_position = uniforms.transform * vec4<f32>(world, 0.0, 1.0);
  out.local_pos = local;
  out.color = p.color;
  out.size = p.size;
  out.uv = p.uv_offset + (local + 1.0) * 0.05;  // one cell of a 10 x 10 atlas over the square
  out.instance_id = v / 4u;
  out.band = pixel / half_size;
  return out;
}

@vertex
fn vs_main(@builtin(vertex_index) v: u32, p: PointIn) -> VertexOut {
  let corner = v % 4u;
  let local = vec2<f32>(select(-1.0, 3.0, corner == 1u), select(-1.0, 3.0, corner == 2u));
  return sprite_vertex(v, p, local);
}

@vertex
fn vs_pick(@builtin(vertex_index) v: u32, p: PointIn) -> VertexOut {
  let corner = v % 4u;
  let local = vec2<f32>(select(-1.0, 1.0, (corner & 2u) != 0u), select(-1.0, 1.0, (corner & 1u) != 0u));
  return sprite_vertex(v, p, local);
}

// Soft circle: coverage falls from 1 to 0 over the band inside the radius,
// one pixel measured along the radius; a sprite narrower than a pixel is
// faint throughout.
fn circle_coverage(in: VertexOut) -> f32 {
  let q = dot(in.local_pos, in.local_pos);
  let lb = in.local_pos * in.band;
  // Pixels from the edge inward: (1 - r) over the band along the radius,
  // |dir * band|; at the centre the band reads 0 and the edge lies far off.
  let e = (1.0 - sqrt(q)) * inverseSqrt(max(dot(lb, lb) / max(q, 1e-12), 1e-30));
  let t = clamp(e, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

@fragment
fn fs_oit(in: VertexOut) -> OitOut {
  var alpha = circle_coverage(in);
  if (uniforms.shape_mode == 5u) {
    alpha = select(1.0, 0.0, dot(in.local_pos, in.local_pos) > 1.0);
  }
  return oit_out(in.color, alpha);
}

fn outside_square(in: VertexOut) -> bool {
  return max(abs(in.local_pos.x), abs(in.local_pos.y)) > 1.0;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  if (outside_square(in)) {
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

// Square sprite with the same soft band; compiled with the module, drawn by
// no pipeline.
@fragment
fn fs_shape_main(in: VertexOut) -> @location(0) vec4<f32> {
  let across_x = abs(in.local_pos.x) >= abs(in.local_pos.y);
  let r = select(abs(in.local_pos.y), abs(in.local_pos.x), across_x);
  let band = select(in.band.y, in.band.x, across_x);
  return straight_out(in.color.rgb, in.color.a * (1.0 - smoothstep(1.0 - band, 1.0, r)));
}
