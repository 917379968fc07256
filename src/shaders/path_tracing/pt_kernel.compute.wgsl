// Sphere path tracer: one deterministic sample per pixel. Nearest sphere,
// else the ground plane y = 0, else the sky; one fixed sun plus an analytic
// environment term, Reinhard tone map, rgba16float output.

#include "uniforms.chunk.wgsl"

struct SphereMat {
  center: vec3<f32>,
  radius: f32,
  albedo: vec3<f32>,
  metallic: f32,
  emissive: vec3<f32>,
  roughness: f32,
  ior: f32,
  ax: f32,
  ay: f32,
  _pad1: f32,
}

struct ShadeOut {
  color: vec3<f32>,
  albedo: vec3<f32>,
  direct: vec3<f32>,
  indirect: vec3<f32>,
}

struct Hit {
  hit: bool,
  t: f32,
  p: vec3<f32>,
  n: vec3<f32>,
}

@group(0) @binding(0) var<uniform> ubo: Uniforms;
@group(1) @binding(0) var<storage, read> spheres: array<SphereMat>;
@group(3) @binding(0) var out_rgba: texture_storage_2d<rgba16float, write>;
@group(4) @binding(0) var aov_albedo: texture_storage_2d<rgba16float, write>;
@group(4) @binding(1) var aov_normal: texture_storage_2d<rgba16float, write>;
@group(4) @binding(2) var aov_depth: texture_storage_2d<r32float, write>;
@group(4) @binding(3) var aov_direct: texture_storage_2d<rgba16float, write>;
@group(4) @binding(4) var aov_indirect: texture_storage_2d<rgba16float, write>;
@group(4) @binding(5) var aov_emission: texture_storage_2d<rgba16float, write>;
@group(4) @binding(6) var aov_visibility: texture_storage_2d<rgba8unorm, write>;

const PI: f32 = 3.141592653589793;
const LIGHT_RADIANCE: vec3<f32> = vec3<f32>(1.0, 0.95, 0.90) * 2.5;
const GROUND_ALBEDO: f32 = 0.6;
const GROUND_ROUGHNESS: f32 = 0.2;
const GROUND_FOG_DISTANCE: f32 = 50.0;

fn light_dir() -> vec3<f32> {
  return normalize(vec3<f32>(0.4, 1.0, 0.2));
}

fn aov_enabled(k: u32) -> bool {
  return (ubo.aov_flags & (1u << k)) != 0u;
}

fn generate_primary_ray(x: u32, y: u32) -> vec3<f32> {
  let sx = (f32(x) + 0.5) / max(1.0, f32(ubo.width));
  let sy = (f32(y) + 0.5) / max(1.0, f32(ubo.height));
  let ndc_x = 2.0 * sx - 1.0;
  let ndc_y = 1.0 - 2.0 * sy;
  let tan_half = tan(0.5 * ubo.cam_fov_y);
  return normalize(ubo.cam_forward + ndc_x * ubo.cam_aspect * tan_half * ubo.cam_right +
                   ndc_y * tan_half * ubo.cam_up);
}

fn intersect_sphere(ro: vec3<f32>, rd: vec3<f32>, s: SphereMat) -> Hit {
  var h = Hit(false, 0.0, vec3<f32>(0.0), vec3<f32>(0.0));
  let oc = ro - s.center;
  let b = dot(oc, rd);
  let c = dot(oc, oc) - s.radius * s.radius;
  let disc = b * b - c;
  if (disc < 0.0) {
    return h;
  }
  let sd = sqrt(max(disc, 0.0));
  var t = -b - sd;
  if (t <= 1e-4) {
    t = -b + sd;
  }
  if (t <= 1e-4) {
    return h;
  }
  h.hit = true;
  h.t = t;
  h.p = ro + t * rd;
  h.n = normalize(h.p - s.center);
  return h;
}

fn intersect_ground_plane(ro: vec3<f32>, rd: vec3<f32>) -> Hit {
  var h = Hit(false, 0.0, vec3<f32>(0.0), vec3<f32>(0.0, 1.0, 0.0));
  if (rd.y >= -1e-5) {
    return h;
  }
  let t = -ro.y / rd.y;
  if (t > 0.0) {
    h.hit = true;
    h.t = t;
    h.p = ro + t * rd;
  }
  return h;
}

fn env_color(d: vec3<f32>) -> vec3<f32> {
  let t = clamp(0.5 * (d.y + 1.0), 0.0, 1.0);
  let sky = mix(vec3<f32>(0.9, 0.95, 1.0), vec3<f32>(0.2, 0.4, 0.8), t);
  return mix(vec3<f32>(0.08, 0.08, 0.08), sky, t);
}

fn ggx_D(n_dot_h: f32, a: f32) -> f32 {
  let a2 = a * a;
  let d = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
  return a2 / max(PI * d * d, 1e-6);
}

fn smith_G1(x: f32, k: f32) -> f32 {
  return x / (x * (1.0 - k) + k);
}

fn smith_G(n_dot_l: f32, n_dot_v: f32, a: f32) -> f32 {
  let k = (a + 1.0) * (a + 1.0) / 8.0;
  return smith_G1(n_dot_l, k) * smith_G1(n_dot_v, k);
}

// Tangent frame of a unit normal (branchless orthonormal basis).
fn make_tangent_basis(n: vec3<f32>) -> mat3x3<f32> {
  let s = select(1.0, -1.0, n.z < 0.0);
  let q = -1.0 / (s + n.z);
  let w = n.x * n.y * q;
  let t = vec3<f32>(1.0 + s * n.x * n.x * q, s * w, -s * n.x);
  let b = vec3<f32>(w, s + n.y * n.y * q, -n.y);
  return mat3x3<f32>(t, b, n);
}

fn ggx_D_aniso(h: vec3<f32>, tbn: mat3x3<f32>, ax: f32, ay: f32) -> f32 {
  let ht = dot(h, tbn[0]);
  let hb = dot(h, tbn[1]);
  let hn = max(dot(h, tbn[2]), 0.0);
  let e = ht * ht / max(ax * ax, 1e-8) + hb * hb / max(ay * ay, 1e-8) + hn * hn;
  return 1.0 / max(PI * ax * ay * e * e, 1e-6);
}

fn smith_lambda_aniso(w: vec3<f32>, tbn: mat3x3<f32>, ax: f32, ay: f32) -> f32 {
  let wt = dot(w, tbn[0]);
  let wb = dot(w, tbn[1]);
  let alpha = sqrt(wt * wt * ax * ax + wb * wb * ay * ay) / max(max(dot(w, tbn[2]), 0.0), 1e-6);
  return 2.0 / (1.0 + sqrt(1.0 + alpha * alpha));
}

fn smith_G_aniso(l: vec3<f32>, v: vec3<f32>, tbn: mat3x3<f32>, ax: f32, ay: f32) -> f32 {
  return smith_lambda_aniso(l, tbn, ax, ay) * smith_lambda_aniso(v, tbn, ax, ay);
}

fn fresnel_schlick(v_dot_h: f32, f0: vec3<f32>) -> vec3<f32> {
  return f0 + (vec3<f32>(1.0) - f0) * pow(1.0 - clamp(v_dot_h, 0.0, 1.0), 5.0);
}

fn shade_pbr(v: vec3<f32>, n: vec3<f32>, p: vec3<f32>, m: SphereMat) -> ShadeOut {
  let albedo = max(m.albedo, vec3<f32>(0.0));
  let metallic = clamp(m.metallic, 0.0, 1.0);
  let rough = clamp(m.roughness, 0.0, 1.0);
  let ax = max(0.002, m.ax);
  let ay = max(0.002, m.ay);

  let l = light_dir();
  let h = normalize(l + v);
  let n_dot_l = max(dot(n, l), 0.0);
  let n_dot_v = max(dot(n, v), 0.0);
  let n_dot_h = max(dot(n, h), 0.0);
  let v_dot_h = max(dot(v, h), 0.0);

  var d: f32;
  var g: f32;
  if (abs(ax - ay) < 1e-4) {
    let a = max(0.02, rough * rough);
    d = ggx_D(n_dot_h, a);
    g = smith_G(n_dot_l, n_dot_v, a);
  } else {
    let tbn = make_tangent_basis(n);
    d = ggx_D_aniso(h, tbn, ax, ay);
    g = smith_G_aniso(l, v, tbn, ax, ay);
  }

  let f0 = mix(vec3<f32>(0.04), albedo, metallic);
  let f = fresnel_schlick(v_dot_h, f0);
  let spec = d * g / max(4.0 * n_dot_l * n_dot_v, 1e-6) * f;
  let kd = (vec3<f32>(1.0) - f) * (1.0 - metallic);
  let diffuse = kd * albedo / PI;
  let direct = (diffuse + spec) * LIGHT_RADIANCE * n_dot_l;

  let env = env_color(reflect(-v, n));
  let f_ibl = f0 + (max(vec3<f32>(1.0 - rough), f0) - f0) * pow(1.0 - n_dot_v, 5.0);
  let indirect = env * (0.5 * f_ibl + 0.5 * kd * albedo);

  let color = direct + indirect + max(m.emissive, vec3<f32>(0.0));
  return ShadeOut(color, albedo, direct, indirect);
}

fn shade_ground(ro: vec3<f32>, rd: vec3<f32>, hit: Hit) -> ShadeOut {
  let n = vec3<f32>(0.0, 1.0, 0.0);
  let v = normalize(-rd);
  let l = light_dir();
  let h = normalize(l + v);
  let n_dot_l = max(dot(n, l), 0.0);
  let n_dot_v = max(dot(n, v), 0.0);
  let n_dot_h = max(dot(n, h), 0.0);
  let v_dot_h = max(dot(v, h), 0.0);

  let a = GROUND_ROUGHNESS * GROUND_ROUGHNESS;
  let a2 = a * a;
  let dd = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
  let d = a2 / max(PI * dd * dd, 1e-6);
  let k = (GROUND_ROUGHNESS + 1.0) * (GROUND_ROUGHNESS + 1.0) / 8.0;
  let g = smith_G1(n_dot_v, k) * smith_G1(n_dot_l, k);

  let f0 = 0.04;
  let f = f0 + (1.0 - f0) * pow(1.0 - v_dot_h, 5.0);
  let spec = d * g / max(4.0 * n_dot_v * n_dot_l, 1e-6) * f;
  let kd = 1.0 - f;
  let diffuse = kd * GROUND_ALBEDO / PI;
  let direct = (diffuse + spec) * LIGHT_RADIANCE * n_dot_l;

  let env = env_color(reflect(-v, n));
  let f_ibl = f0 + (max(1.0 - GROUND_ROUGHNESS, f0) - f0) * pow(1.0 - n_dot_v, 5.0);
  let indirect = env * (0.5 * f_ibl + 0.5 * kd * GROUND_ALBEDO);

  // Fog fades towards the sky's horizon colour, so distant ground meets the sky seamlessly.
  let fog = clamp(length(hit.p - ro) / GROUND_FOG_DISTANCE, 0.0, 1.0);
  let color = mix(direct + indirect, env_color(vec3<f32>(1.0, 0.0, 0.0)), fog);
  return ShadeOut(color, vec3<f32>(GROUND_ALBEDO), direct, indirect);
}

fn tonemap_reinhard(color: vec3<f32>) -> vec3<f32> {
  let c = color * max(ubo.cam_exposure, 0.0001);
  return c / (c + vec3<f32>(1.0));
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let x = gid.x;
  let y = gid.y;
  if (x >= ubo.width || y >= ubo.height) {
    return;
  }
  let ro = ubo.cam_origin;
  let rd = generate_primary_ray(x, y);

  var best = Hit(false, 1e30, vec3<f32>(0.0), vec3<f32>(0.0));
  var best_index = 0u;
  let count = arrayLength(&spheres);
  for (var i = 0u; i < count; i = i + 1u) {
    // Radius 0 marks an empty slot (the placeholder of an empty scene).
    if (spheres[i].radius == 0.0) {
      continue;
    }
    let h = intersect_sphere(ro, rd, spheres[i]);
    if (h.hit && h.t < best.t) {
      best = h;
      best_index = i;
    }
  }

  var shade: ShadeOut;
  var depth: f32;
  var visibility: f32;
  var normal = vec3<f32>(0.0, 1.0, 0.0);
  if (best.hit) {
    shade = shade_pbr(normalize(-rd), best.n, best.p, spheres[best_index]);
    depth = best.t;
    visibility = 1.0;
    normal = best.n;
  } else {
    let g = intersect_ground_plane(ro, rd);
    if (g.hit) {
      shade = shade_ground(ro, rd, g);
      depth = g.t;
      visibility = 1.0;
    } else {
      let sky = env_color(rd);
      shade = ShadeOut(sky, vec3<f32>(0.0), vec3<f32>(0.0), sky);
      depth = 1.0;
      visibility = 0.0;
    }
  }

  let pixel = vec2<i32>(i32(x), i32(y));
  textureStore(out_rgba, pixel, vec4<f32>(tonemap_reinhard(shade.color), 1.0));

  if (aov_enabled(0u)) {
    textureStore(aov_albedo, pixel, vec4<f32>(shade.albedo, 1.0));
  }
  if (aov_enabled(1u)) {
    textureStore(aov_normal, pixel, vec4<f32>(normalize(normal), 1.0));
  }
  if (aov_enabled(2u)) {
    textureStore(aov_depth, pixel, vec4<f32>(depth, 0.0, 0.0, 0.0));
  }
  if (aov_enabled(3u)) {
    textureStore(aov_direct, pixel, vec4<f32>(shade.direct, 1.0));
  }
  if (aov_enabled(4u)) {
    textureStore(aov_indirect, pixel, vec4<f32>(shade.indirect, 1.0));
  }
  if (aov_enabled(5u)) {
    textureStore(aov_emission, pixel, vec4<f32>(0.0, 0.0, 0.0, 1.0));
  }
  if (aov_enabled(6u)) {
    textureStore(aov_visibility, pixel, vec4<f32>(visibility, 0.0, 0.0, 1.0));
  }
}
