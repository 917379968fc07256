#include "hybrid_traversal.wgsl"
// Hybrid tracer: one jittered camera ray per pixel against the scene spheres
// and the mesh, one directional light with an optional hard shadow and a
// constant ambient term, Reinhard tone map. Misses are magenta, untoned.

#include "uniforms.chunk.wgsl"

struct Sphere {
  center: vec3<f32>,
  radius: f32,
  albedo: vec3<f32>,
  _pad0: f32,
}

struct LightingUniforms {
  light_dir: vec3<f32>,
  lighting_type: u32,
  light_color: vec3<f32>,
  shadows_enabled: u32,
  ambient_color: vec3<f32>,
  shadow_intensity: f32,
  hdri_intensity: f32,
  hdri_rotation: f32,
  specular_power: f32,
  _pad: vec3<u32>,
}

@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(1) @binding(0) var<storage, read> scene_spheres: array<Sphere>;
@group(2) @binding(0) var<storage, read_write> accum_hdr: array<vec4<f32>>;
@group(3) @binding(0) var out_tex: texture_storage_2d<rgba16float, write>;
@group(3) @binding(1) var aov_albedo: texture_storage_2d<rgba16float, write>;
@group(3) @binding(2) var aov_normal: texture_storage_2d<rgba16float, write>;
@group(3) @binding(3) var aov_depth: texture_storage_2d<r32float, write>;
@group(3) @binding(4) var aov_direct: texture_storage_2d<rgba16float, write>;
@group(3) @binding(5) var aov_indirect: texture_storage_2d<rgba16float, write>;
@group(3) @binding(6) var aov_emission: texture_storage_2d<rgba16float, write>;
@group(3) @binding(7) var aov_visibility: texture_storage_2d<rgba8unorm, write>;
@group(4) @binding(0) var<uniform> lighting: LightingUniforms;

const NO_HIT: f32 = 1e30;
const SHADOW_DISTANCE: f32 = 1000.0;

fn aov_enabled(bit: u32) -> bool {
  return (uniforms.aov_flags & (1u << bit)) != 0u;
}

fn xorshift32(state: ptr<function, u32>) -> f32 {
  var x = *state;
  x = x ^ (x << 13u);
  x = x ^ (x >> 17u);
  x = x ^ (x << 5u);
  *state = x;
  return f32(x) / 4294967296.0;
}

// Tent-shaped sample in [1, 2] for u in [0, 1).
fn tent_filter(u: f32) -> f32 {
  let t = 2.0 * u - 1.0;
  if (t < 0.0) {
    return 1.0 - t;
  }
  return 1.0 + t;
}

fn ray_sphere(ro: vec3<f32>, rd: vec3<f32>, c: vec3<f32>, r: f32) -> f32 {
  let oc = ro - c;
  let b = dot(oc, rd);
  let k = dot(oc, oc) - r * r;
  let disc = b * b - k;
  if (disc <= 0.0) {
    return NO_HIT;
  }
  let s = sqrt(disc);
  if (-b - s > 1e-3) {
    return -b - s;
  }
  if (-b + s > 1e-3) {
    return -b + s;
  }
  return NO_HIT;
}

fn reinhard_tonemap(c: vec3<f32>, exposure: f32) -> vec3<f32> {
  let e = c * exposure;
  return e / (vec3<f32>(1.0) + e);
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let x = gid.x;
  let y = gid.y;
  if (x >= uniforms.width || y >= uniforms.height) {
    return;
  }

  // Jitter centred on the pixel: tent samples in [1, 2] shifted to [-0.5, 0.5].
  var st = uniforms.seed_hi ^ (x * 1664525u) ^ (y * 1013904223u) ^ uniforms.frame_index;
  let jx = tent_filter(xorshift32(&st)) - 1.5;
  let jy = tent_filter(xorshift32(&st)) - 1.5;

  let ndc_x = ((f32(x) + 0.5 + jx) / f32(uniforms.width)) * 2.0 - 1.0;
  let ndc_y = (1.0 - (f32(y) + 0.5 + jy) / f32(uniforms.height)) * 2.0 - 1.0;
  let half_h = tan(0.5 * uniforms.cam_fov_y);
  let half_w = uniforms.cam_aspect * half_h;
  let d = normalize(vec3<f32>(ndc_x * half_w, ndc_y * half_h, -1.0));
  let direction = normalize(d.x * uniforms.cam_right + d.y * uniforms.cam_up + d.z * (-uniforms.cam_forward));
  let ray = Ray(uniforms.cam_origin, 1e-3, direction, 1e30);

  var t_best = NO_HIT;
  var point = vec3<f32>(0.0);
  var albedo = vec3<f32>(0.7, 0.7, 0.8);
  var normal = vec3<f32>(0.0, 0.0, 1.0);
  let sphere_count = arrayLength(&scene_spheres);
  for (var i = 0u; i < sphere_count; i = i + 1u) {
    let s = scene_spheres[i];
    // Radius 0 marks an empty slot.
    if (s.radius == 0.0) {
      continue;
    }
    let t = ray_sphere(ray.origin, ray.direction, s.center, s.radius);
    if (t < t_best) {
      t_best = t;
      point = ray.origin + ray.direction * t;
      normal = normalize(point - s.center);
      albedo = s.albedo;
    }
  }

  let h = intersect_hybrid(ray);
  if (h.hit == 1u && h.t < t_best) {
    t_best = h.t;
    point = h.point;
    normal = h.normal;
    albedo = get_surface_properties(h);
  }

  let hit = t_best < 1e20;
  var color = vec3<f32>(1.0, 0.0, 1.0);
  var direct = vec3<f32>(0.0);
  var indirect = vec3<f32>(0.0);
  if (hit) {
    let view = normalize(ray.origin - point);
    var shadow = 1.0;
    if (lighting.shadows_enabled != 0u) {
      let shadow_ray = Ray(point + normal * 0.001, 0.001, lighting.light_dir, SHADOW_DISTANCE);
      let raw = soft_shadow_factor(shadow_ray, SHADOW_DISTANCE, 4.0);
      shadow = mix(raw, 1.0, 1.0 - lighting.shadow_intensity);
    }
    let l = lighting.light_dir;
    let c = lighting.light_color;
    let ndotl = max(0.0, dot(normal, l));
    var diffuse = vec3<f32>(0.0);
    var specular = vec3<f32>(0.0);
    switch lighting.lighting_type {
      case 0u: {
        diffuse = c * shadow;
      }
      case 1u: {
        diffuse = c * ndotl * shadow;
      }
      case 2u: {
        diffuse = c * ndotl * shadow;
        specular = c * pow(max(0.0, dot(view, reflect(-l, normal))), lighting.specular_power) * 0.2;
      }
      case 3u: {
        diffuse = c * ndotl * shadow;
        specular = c * pow(max(0.0, dot(normal, normalize(l + view))), lighting.specular_power * 6.0) * 0.03;
      }
      default: {
      }
    }
    // Highlights only where the light reaches: facing it and not in shadow.
    specular = specular * select(0.0, shadow, ndotl > 0.0);
    direct = albedo * diffuse + specular;
    indirect = albedo * lighting.ambient_color;
    color = reinhard_tonemap(direct + indirect, uniforms.cam_exposure);
  }

  let pixel = vec2<i32>(i32(x), i32(y));
  if (aov_enabled(0u)) {
    textureStore(aov_albedo, pixel, vec4<f32>(albedo, 1.0));
  }
  if (aov_enabled(1u)) {
    textureStore(aov_normal, pixel, vec4<f32>(normal, 1.0));
  }
  if (aov_enabled(2u)) {
    textureStore(aov_depth, pixel, vec4<f32>(select(0.0, t_best, hit), 0.0, 0.0, 0.0));
  }
  if (aov_enabled(3u)) {
    textureStore(aov_direct, pixel, vec4<f32>(direct, 1.0));
  }
  if (aov_enabled(4u)) {
    textureStore(aov_indirect, pixel, vec4<f32>(indirect, 1.0));
  }
  if (aov_enabled(5u)) {
    textureStore(aov_emission, pixel, vec4<f32>(0.0, 0.0, 0.0, 1.0));
  }
  if (aov_enabled(6u)) {
    textureStore(aov_visibility, pixel, vec4<f32>(select(0.0, 1.0, hit), 0.0, 0.0, 1.0));
  }
  textureStore(out_tex, pixel, vec4<f32>(color, 1.0));
}
