// Polylines as quads, one instance record per segment, expanded from the
// segment's end points and width. The record comes as four vertices, vertex
// index 4 x segment + corner (0 start/top, 1 start/bottom, 2 end/top, 3
// end/bottom). Positions and widths share the units of `transform`'s input
// (clip space). The anti-aliasing band is one pixel of the target, measured
// across the segment in those units and centred on the stroke's edge.
#include "instanced.chunk.wgsl"

struct LineUniform {
  transform: mat4x4<f32>,
  stroke_color: vec4<f32>,
  stroke_width: f32,
  _pad_width: f32,
  viewport_size: vec2<f32>,
  miter_limit: f32,
  cap_style: u32,   // 0 butt, 1 round, 2 square
  join_style: u32,  // 0 miter, 1 bevel, 2 round
  _pad0: f32,
  _pad1: f32,
}

@group(0) @binding(0) var<uniform> uniforms: LineUniform;

struct SegmentIn {
  @location(0) start_pos: vec2<f32>,
  @location(1) end_pos: vec2<f32>,
  @location(2) width: f32,
  @location(3) color: vec4<f32>,
  @location(4) miter_limit: f32,
}

struct VertexOut {
  @builtin(position) clip_position: vec4<f32>,
  @location(0) distance: f32,
  @location(1) @interpolate(flat) width: f32,
  @location(2) @interpolate(flat) color: vec4<f32>,
  @location(3) @interpolate(flat) instance_id: u32,
  @location(4) @interpolate(flat) margin: f32,
  // The segment's unit normal in pixels.
  @location(5) @interpolate(flat) across: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) v: u32, seg: SegmentIn) -> VertexOut {
  var out: VertexOut;
  let along = seg.end_pos - seg.start_pos;
  let len = length(along);
  let normal = vec2<f32>(-along.y, along.x) / max(len, 0.001);
  let margin = pixel_across(normal, uniforms.viewport_size);
  let half_width = max(seg.width * 0.5, 0.0);
  // A short segment or a target without pixels collapses: every output
  // zero, nothing is drawn.
  if (len < 0.001 || margin == 0.0) {
    out.clip_position = vec4<f32>(0.0);
    out.distance = 0.0;
    out.width = 0.0;
    out.color = vec4<f32>(0.0);
    out.instance_id = 0u;
    out.margin = 0.0;
    out.across = vec2<f32>(1.0, 0.0);
    return out;
  }
  let across = abs(normal * (2.0 / uniforms.viewport_size)) / margin;
  // The soft band reaches (|n.x| + |n.y|) / 2 pixels past the edge.
  let expanded = half_width + 0.5 * (across.x + across.y) * margin;
  let corner = v % 4u;
  let at_end = (corner & 2u) != 0u;
  let top = (corner & 1u) == 0u;
  let base = select(seg.start_pos, seg.end_pos, at_end);
  let offset = select(-expanded, expanded, top);
  let world = base + normal * offset;
  out.clip_position = uniforms.transform * vec4<f32>(world, 0.0, 1.0);
  out.distance = offset;
  out.width = half_width;
  out.color = seg.color;
  out.instance_id = v / 4u;
  out.margin = margin;
  out.across = across;
  return out;
}

// The share of the pixel on the stroke: its band is centred on each edge,
// a stroke thinner than a pixel never covers more than its width, and the
// ink across the segment equals the stroke's width.
fn shape_coverage(in: VertexOut) -> f32 {
  let half_width = in.width / in.margin;  // pixels
  let d = in.distance / in.margin;
  return clamp(pixel_share(half_width - d, in.across) - pixel_share(-half_width - d, in.across), 0.0, 1.0);
}

@fragment
fn fs_oit(in: VertexOut) -> OitOut {
  return oit_out(in.color, shape_coverage(in));
}

// Colour pipeline: stroke coverage cut by the join style, straight alpha.
// The quad ends at the segment's end points, so the cap style has nothing
// to shape.
@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  var alpha = shape_coverage(in);
  let reach = abs(in.distance);
  if (uniforms.join_style == 0u) {
    let limit = uniforms.miter_limit * in.width;
    alpha = alpha * (1.0 - smoothstep(limit, limit + in.margin, reach));
  } else if (uniforms.join_style == 1u) {
    let limit = 1.5 * in.width;
    alpha = alpha * (1.0 - smoothstep(limit, limit + in.margin, reach));
  }
  return straight_out(in.color.rgb, alpha * in.color.a);
}
