// Full-screen composite of the overlay image, the altitude ramp and contour
// lines draped over the terrain of an already rendered frame
// (premultiplied-free "over"). Each pixel's linear view depth (alpha of
// `depth_tex`, the frame's normal-and-depth target) is unprojected to the
// terrain's (u, height, v) space; pixels without terrain stay unchanged.

struct OverlayUniforms {
  clip_to_terrain : mat4x4<f32>,  // inverse view-projection of the terrain's (u, height, v) space
  overlay_params : vec4<f32>,  // overlay on, overlay alpha, altitude on, altitude alpha
  overlay_uv : vec4<f32>,      // uv offset xy, uv scale zw
  contour_params : vec4<f32>,  // on, interval, thickness multiplier, -
  contour_color : vec4<f32>,
  depth_params : vec4<f32>,    // on, bias, bias slope, -
  halo_params : vec4<f32>,     // on, width in texels, blur (unused), -
  halo_color : vec4<f32>,
};

// The terrain's lowest height and its extent: its colour ramp's span.
struct HeightRange {
  min : f32,
  range : f32,
  _pad : vec2<f32>,
};

struct PageTableEntry {
  lod : u32,
  x : u32,
  y : u32,
  _pad0 : u32,
  sx : u32,
  sy : u32,
  slot : u32,
  _pad1 : u32,
};

@group(0) @binding(0) var<uniform> U : OverlayUniforms;
@group(0) @binding(1) var overlay_tex : texture_2d<f32>;
@group(0) @binding(2) var overlay_samp : sampler;
@group(0) @binding(3) var height_tex : texture_2d<f32>;
@group(0) @binding(4) var height_samp : sampler;
@group(0) @binding(5) var<storage, read> PageTable : array<PageTableEntry>;
@group(0) @binding(6) var depth_tex : texture_2d<f32>;
@group(0) @binding(7) var depth_samp : sampler;
@group(0) @binding(8) var<storage, read> height_range : HeightRange;

struct VsOut {
  @builtin(position) position : vec4<f32>,
  @location(0) uv : vec2<f32>,
};

@vertex
fn vs_fullscreen(@builtin(vertex_index) vi : u32) -> VsOut {
  var pts = array<vec2<f32>, 3>(vec2<f32>(-1.0, -3.0), vec2<f32>(-1.0, 1.0), vec2<f32>(3.0, 1.0));
  let p = pts[vi];
  var out : VsOut;
  out.position = vec4<f32>(p, 0.0, 1.0);
  out.uv = p * vec2<f32>(0.5, -0.5) + vec2<f32>(0.5, 0.5);
  return out;
}

fn ramp_color(h : f32) -> vec3<f32> {
  let c0 = vec3<f32>(0.1, 0.5, 0.2);
  let c1 = vec3<f32>(0.5, 0.35, 0.2);
  let c2 = vec3<f32>(0.9, 0.9, 0.9);
  let mid = 0.6;
  let t = clamp(h, 0.0, 1.0);
  let low = mix(c0, c1, clamp(t / mid, 0.0, 1.0));
  let high = mix(c1, c2, clamp((t - mid) / max(0.001, 1.0 - mid), 0.0, 1.0));
  return select(low, high, t > mid);
}

// No branch tests a uniform switch on its own, here and below: the software
// Vulkan driver would specialise the shader on its value in every frame and
// keep each copy. Switches select between results computed in full.

// The neighbour samples use an explicit level.
fn sample_overlay_with_halo(uv : vec2<f32>) -> vec4<f32> {
  let s = textureSample(overlay_tex, overlay_samp, uv);
  let d = U.halo_params.y / vec2<f32>(textureDimensions(overlay_tex));
  var offsets = array<vec2<f32>, 8>(
      vec2<f32>(-1.0, -1.0), vec2<f32>(0.0, -1.0), vec2<f32>(1.0, -1.0), vec2<f32>(-1.0, 0.0),
      vec2<f32>(1.0, 0.0), vec2<f32>(-1.0, 1.0), vec2<f32>(0.0, 1.0), vec2<f32>(1.0, 1.0));
  var n = 0.0;
  for (var i = 0u; i < 8u; i = i + 1u) {
    n = max(n, textureSampleLevel(overlay_tex, overlay_samp, uv + offsets[i] * d, 0.0).a);
  }
  let halo_a = max(0.0, n - s.a) * U.halo_color.a;
  let halo = vec4<f32>(mix(U.halo_color.rgb, s.rgb, s.a), max(s.a, halo_a));
  return select(halo, s, U.halo_params.x <= 0.5 || s.a < 0.01);
}

fn is_occluded_by_terrain(uv : vec2<f32>, overlay_depth : f32) -> bool {
  let d = textureSampleLevel(depth_tex, depth_samp, uv, 0.0).r;
  return (U.depth_params.x > 0.5) & (d < overlay_depth - U.depth_params.y);
}

// The height at `uv`, filtered bilinearly by hand between texel centres (the
// height texture may be unfilterable): the ramp and the contours follow the
// surface smoothly instead of in texel steps.
fn height_at(uv : vec2<f32>) -> f32 {
  let size = vec2<i32>(textureDimensions(height_tex, 0));
  let p = uv * vec2<f32>(size) - 0.5;
  let base = floor(p);
  let f = p - base;
  let lo = clamp(vec2<i32>(base), vec2<i32>(0), size - 1);
  let hi = clamp(vec2<i32>(base) + 1, vec2<i32>(0), size - 1);
  let h00 = textureLoad(height_tex, lo, 0).r;
  let h10 = textureLoad(height_tex, vec2<i32>(hi.x, lo.y), 0).r;
  let h01 = textureLoad(height_tex, vec2<i32>(lo.x, hi.y), 0).r;
  let h11 = textureLoad(height_tex, hi, 0).r;
  return mix(mix(h00, h10, f.x), mix(h01, h11, f.x), f.y);
}

struct TerrainHit {
  uv : vec2<f32>,
  hit : bool,
};

// The terrain point seen through `pixel`: its clip position has w = d (the
// linear view depth) and xy = ndc * d; z is the one that maps to w = 1.
fn terrain_hit(pixel : vec2<f32>, uv : vec2<f32>) -> TerrainHit {
  let d = textureLoad(depth_tex, vec2<i32>(pixel), 0).a;
  let m = U.clip_to_terrain;
  let ndc = vec2<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
  let r = vec4<f32>(m[0].w, m[1].w, m[2].w, m[3].w);
  let z = (1.0 - d * (r.x * ndc.x + r.y * ndc.y + r.w)) / r.z;
  let q = m * vec4<f32>(ndc * d, z, d);
  let t = q.xz / q.w;
  var out : TerrainHit;
  // NaN fails every comparison: no hit.
  out.hit = d > 0.0 && r.z != 0.0 && all(t >= vec2<f32>(-1e-3)) && all(t <= vec2<f32>(1.0 + 1e-3));
  out.uv = select(vec2<f32>(0.0), clamp(t, vec2<f32>(0.0), vec2<f32>(1.0)), out.hit);
  return out;
}

@fragment
fn fs_overlay(in : VsOut) -> @location(0) vec4<f32> {
  var color = vec3<f32>(0.0);
  var alpha = 0.0;
  let ground = terrain_hit(in.position.xy, in.uv);
  let overlay_on = U.overlay_params.x > 0.5;
  let altitude_on = U.overlay_params.z > 0.5;
  let overlay_alpha = clamp(U.overlay_params.y, 0.0, 1.0);

  let uv_ov = U.overlay_uv.xy + ground.uv * U.overlay_uv.zw;
  let s = sample_overlay_with_halo(uv_ov);
  let occluded = is_occluded_by_terrain(in.uv, 0.5);
  color = select(color, s.rgb, overlay_on);
  alpha = select(alpha, select(overlay_alpha * s.a, 0.0, occluded), overlay_on);

  // The ramp spans the terrain's heights, as its colour ramp does; a flat
  // field takes the middle.
  let height = height_at(ground.uv);
  let span = height_range.range;
  let ramp = ramp_color(select(0.5, (height - height_range.min) / span, span > 0.0));
  color = select(color, mix(ramp, color, alpha), altitude_on);
  alpha = select(alpha, clamp(alpha + clamp(U.overlay_params.w, 0.0, 1.0) * (1.0 - alpha), 0.0, 1.0), altitude_on);

  let contours_on = U.contour_params.x > 0.5;
  let interval = max(1e-6, U.contour_params.y);
  let pos = height / interval;
  let g = abs(pos - floor(pos + 0.5));
  let w = fwidth(pos) * max(1.0, U.contour_params.z);
  let line = 1.0 - smoothstep(0.0, w, g);
  let c = select(0.0, clamp(U.contour_color.a, 0.0, 1.0) * line, contours_on);
  color = select(color, mix(color, U.contour_color.rgb, c), contours_on);
  alpha = clamp(alpha + c * (1.0 - alpha), 0.0, 1.0);

  if (arrayLength(&PageTable) >= 1u) {
    alpha = alpha + 0.0 * f32(PageTable[0].slot);
  }
  return vec4<f32>(color, select(0.0, alpha, ground.hit));
}
