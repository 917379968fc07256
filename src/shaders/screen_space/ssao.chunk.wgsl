// Shared part of the two ambient-occlusion kernels: settings, camera block,
// bindings, position reconstruction and both occlusion functions. Each kernel
// module is this text, a newline and its entry point.

#include "ssao_settings.chunk.wgsl"

struct CameraParams {
  view_matrix: mat4x4<f32>,
  inv_view_matrix: mat4x4<f32>,
  proj_matrix: mat4x4<f32>,
  inv_proj_matrix: mat4x4<f32>,
  prev_view_proj_matrix: mat4x4<f32>,
  camera_pos: vec3<f32>,
  frame_index: u32,
  jitter_offset: vec2<f32>,
  _pad_jitter: vec2<f32>,
}

@group(0) @binding(0) var depth_tex: texture_2d<f32>;
@group(0) @binding(1) var hzb_tex: texture_2d<f32>;
@group(0) @binding(2) var normal_tex: texture_2d<f32>;
@group(0) @binding(3) var noise_tex: texture_2d<f32>;
@group(0) @binding(4) var noise_sampler: sampler;
@group(0) @binding(5) var ao_out: texture_storage_2d<r32float, write>;
@group(0) @binding(6) var<uniform> settings: SsaoSettings;
@group(0) @binding(7) var<uniform> camera: CameraParams;

const PI: f32 = 3.14159265359;
const TWO_PI: f32 = 6.28318530718;
// Depth at or below this marks a pixel where nothing was drawn.
const EMPTY_DEPTH: f32 = 1e-6;

fn view_position(uv: vec2<f32>, d: f32) -> vec3<f32> {
  let ndc = vec2<f32>(uv.x * 2.0 - 1.0, (1.0 - uv.y) * 2.0 - 1.0);
  return vec3<f32>(ndc.x / camera.proj_matrix[0][0] * d, ndc.y / camera.proj_matrix[1][1] * d, -d);
}

fn decode_normal(rgb: vec3<f32>) -> vec3<f32> {
  return normalize(rgb * 2.0 - 1.0);
}

fn ign(p: vec2<u32>) -> f32 {
  let f = vec2<f32>(p);
  return fract(52.9829189 * fract(0.06711056 * f.x + 0.00583715 * f.y));
}

// The texel under uv (uv in [0, 1]; 1 maps to the last texel): its centre
// and its linear depth. Positions are rebuilt at the centre, where the depth
// was written, so a sloped surface does not occlude itself.
struct DepthSample {
  uv: vec2<f32>,
  depth: f32,
}

fn depth_sample(uv: vec2<f32>, dims: vec2<u32>) -> DepthSample {
  let t = min(vec2<u32>(floor(uv * vec2<f32>(dims))), dims - vec2<u32>(1u, 1u));
  let centre = (vec2<f32>(t) + vec2<f32>(0.5, 0.5)) / vec2<f32>(dims);
  return DepthSample(centre, textureLoad(depth_tex, vec2<i32>(t), 0).r);
}

fn outside_unit(uv: vec2<f32>) -> bool {
  return uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0;
}

fn compute_ssao(p: vec2<u32>, P: vec3<f32>, n: vec3<f32>, dims: vec2<u32>) -> f32 {
  let fi = settings.frame_index;
  let rotation = ign(p + vec2<u32>(fi, fi * 1664525u)) * TWO_PI;
  var up = vec3<f32>(0.0, 1.0, 0.0);
  if (abs(n.y) >= 0.99) {
    up = vec3<f32>(0.0, 0.0, 1.0);
  }
  let t = normalize(cross(up, n));
  let b = cross(n, t);
  let count = settings.num_samples;
  var occlusion = 0.0;
  for (var i = 0u; i < count; i = i + 1u) {
    let a = (f32(i) + 0.5) / f32(count);
    let angle = a * 4.0 * TWO_PI + rotation;
    let r = sqrt(a);
    let dir = vec3<f32>(cos(angle) * r, sin(angle) * r, sqrt(1.0 - a));
    let S = P + (t * dir.x + b * dir.y + n * dir.z) * settings.radius;
    let clip = camera.proj_matrix * vec4<f32>(S, 1.0);
    var su = clip.xy / clip.w * 0.5 + vec2<f32>(0.5, 0.5);
    su.y = 1.0 - su.y;
    if (outside_unit(su)) {
      continue;
    }
    let q = depth_sample(su, dims);
    if (q.depth <= EMPTY_DEPTH) {
      continue;
    }
    let Q = view_position(q.uv, q.depth);
    let delta = Q - P;
    let dist = length(delta);
    let range = smoothstep(0.0, 1.0, settings.radius / max(dist, 1e-4));
    let zl = -P.z;
    let pixel_size = zl / max(settings.proj_scale, 1e-4);
    let b2 = settings.bias + 0.5 * pixel_size;
    let dz = -Q.z - zl;
    if (dz < -b2) {
      let facing = dot(n, delta / max(dist, 1e-4));
      let falloff = exp(-2.0 * dist) * smoothstep(b2, settings.radius, dist);
      occlusion = occlusion + max(0.0, facing - b2) * falloff * range;
    }
  }
  let raw = 1.0 - clamp(occlusion / f32(max(count, 1u)) * settings.intensity, 0.0, 1.0);
  return clamp(raw, settings.ao_min, 1.0);
}

// Horizon search along D screen directions. A horizon at or below the tangent
// plane (cosine <= 0) leaves the direction open; a raised horizon at angle
// theta from the normal occludes by the open value of
// sin(theta) - theta cos(theta) + PI / 2 (which is 1 + PI / 2 at theta = PI / 2)
// minus its value at theta, between 0 (open) and 1 (horizon at the normal).
fn compute_gtao(p: vec2<u32>, P: vec3<f32>, n: vec3<f32>, uv: vec2<f32>, dims: vec2<u32>) -> f32 {
  let fi = settings.frame_index;
  let noise = ign(p + vec2<u32>(fi * 747796405u, fi * 2891336453u));
  let offset = noise * TWO_PI;
  let directions = max(settings.num_samples / 4u, 2u);
  let open_value = 1.0 + 0.5 * PI;
  var occlusion = 0.0;
  for (var k = 0u; k < directions; k = k + 1u) {
    let angle = f32(k) / f32(directions) * PI + offset;
    let dir = vec2<f32>(cos(angle), sin(angle));
    var h = -1.0;
    for (var s = 1u; s <= 4u; s = s + 1u) {
      let zl = -P.z;
      let r = settings.radius * settings.proj_scale / max(zl, 1e-4);
      let step = r * f32(s) / 4.0;
      let su = uv + dir * step * settings.inv_resolution;
      if (outside_unit(su)) {
        continue;
      }
      let q = depth_sample(su, dims);
      if (q.depth <= EMPTY_DEPTH) {
        continue;
      }
      let v = view_position(q.uv, q.depth) - P;
      let len = length(v);
      let c = dot(v / max(len, 1e-4), n);
      let attenuation = 1.0 - clamp(len / settings.radius, 0.0, 1.0);
      h = max(h, c * attenuation);
    }
    if (h > 0.0) {
      let theta = acos(min(h, 1.0));
      occlusion = occlusion + open_value - (sin(theta) - theta * cos(theta) + 0.5 * PI);
    }
  }
  let raw = 1.0 - clamp(occlusion / f32(directions) * settings.intensity, 0.0, 1.0);
  return clamp(raw, settings.ao_min, 1.0);
}

struct KernelPixel {
  inside: bool,
  empty: bool,
  p: vec2<u32>,
  uv: vec2<f32>,
  dims: vec2<u32>,
  P: vec3<f32>,
  n: vec3<f32>,
}

fn kernel_pixel(gid: vec3<u32>) -> KernelPixel {
  var px: KernelPixel;
  px.p = gid.xy;
  px.dims = textureDimensions(depth_tex, 0);
  px.inside = gid.x < px.dims.x && gid.y < px.dims.y;
  if (!px.inside) {
    return px;
  }
  px.uv = (vec2<f32>(px.p) + vec2<f32>(0.5, 0.5)) / vec2<f32>(px.dims);
  let d = textureLoad(depth_tex, vec2<i32>(px.p), 0).r;
  px.empty = d <= EMPTY_DEPTH;
  px.n = decode_normal(textureLoad(normal_tex, vec2<i32>(px.p), 0).rgb);
  px.P = view_position(px.uv, d);
  return px;
}
