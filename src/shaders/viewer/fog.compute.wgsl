// Volumetric height fog: per-pixel jittered ray march with a temporal blend,
// and a froxel path that fills a 16 x 8 x 64 volume and integrates it.
const PI: f32 = 3.14159265359;
const FROXEL_GRID_X: u32 = 16u;
const FROXEL_GRID_Y: u32 = 8u;
const FROXEL_GRID_Z: u32 = 64u;

struct VolumetricParams {
  density: f32,
  height_falloff: f32,
  phase_g: f32,
  max_steps: u32,
  start_distance: f32,
  max_distance: f32,
  _pad_a: vec2<f32>,
  scattering_color: vec3<f32>,
  absorption: f32,
  sun_direction: vec3<f32>,
  sun_intensity: f32,
  ambient_color: vec3<f32>,
  temporal_alpha: f32,
  use_shadows: u32,
  jitter_strength: f32,
  frame_index: u32,
  _pad0: u32,
};

struct CameraUniforms {
  view: mat4x4<f32>,
  proj: mat4x4<f32>,
  inv_view: mat4x4<f32>,
  inv_proj: mat4x4<f32>,
  view_proj: mat4x4<f32>,
  eye_position: vec3<f32>,
  near: f32,
  far: f32,
};

struct FogShadowCascade {
  light_projection: mat4x4<f32>,
  far_distance: f32,
  near_distance: f32,
  texel_size: f32,
  _padding: f32,
};

struct FogCsmUniforms {
  light_direction: vec4<f32>,
  light_view: mat4x4<f32>,
  cascades: array<FogShadowCascade, 4>,
  cascade_count: u32,
  pcf_kernel_size: u32,
  depth_bias: f32,
  slope_bias: f32,
  shadow_map_size: f32,
  debug_mode: u32,
  _padding: vec2<f32>,
};

// Rgba16Float texel of the froxel volume: in-scattering x density, extinction.
struct Froxel {
  scattering: vec3<f32>,
  extinction: f32,
};

@group(0) @binding(0) var<uniform> params: VolumetricParams;
@group(0) @binding(1) var<uniform> camera: CameraUniforms;
// Linear view depth (R32Float, 0 where nothing was drawn), read by texel.
@group(0) @binding(2) var depth_texture: texture_2d<f32>;

@group(1) @binding(0) var shadow_maps: texture_depth_2d_array;
@group(1) @binding(2) var<uniform> fog_csm: FogCsmUniforms;

@group(2) @binding(0) var output_fog: texture_storage_2d<rgba16float, write>;
@group(2) @binding(1) var history_fog: texture_2d<f32>;
@group(2) @binding(2) var history_sampler: sampler;

@group(3) @binding(0) var froxel_buffer: texture_storage_3d<rgba16float, write>;
@group(3) @binding(1) var froxel_texture: texture_3d<f32>;
@group(3) @binding(2) var froxel_sampler: sampler;

fn interleaved_gradient_noise(pixel: vec2<f32>, frame: u32) -> f32 {
  let p = pixel + vec2<f32>(f32(frame % 64u));
  return fract(52.9829189 * fract(0.06711056 * p.x + 0.00583715 * p.y));
}

fn henyey_greenstein_phase(cos_theta: f32, g: f32) -> f32 {
  let g2 = g * g;
  return (1.0 - g2) / (4.0 * PI * pow(1.0 + g2 - 2.0 * g * cos_theta, 1.5));
}

fn fog_density_at_height(p: vec3<f32>) -> f32 {
  return params.density * exp(-max(p.y, 0.0) * params.height_falloff);
}

fn calculate_inscattering(p: vec3<f32>, view_dir: vec3<f32>, shadow: f32) -> vec3<f32> {
  let cos_theta = dot(view_dir, params.sun_direction);
  let sun = params.scattering_color * henyey_greenstein_phase(cos_theta, params.phase_g) * params.sun_intensity * shadow;
  return sun + params.ambient_color * 0.5;
}

fn fog_select_cascade(view_depth: f32) -> u32 {
  for (var i = 0u; i < fog_csm.cascade_count; i = i + 1u) {
    if (view_depth <= fog_csm.cascades[i].far_distance) {
      return i;
    }
  }
  return fog_csm.cascade_count - 1u;
}

// Half side of the PCF block: kernel 0 or 1 tests one texel, 2 or 3 a 3 x 3
// block, 4 or 5 a 5 x 5 block.
fn pcf_radius(kernel: u32) -> i32 {
  return i32(max(kernel, 1u) / 2u);
}

// 1 lit, 0 occluded; texel loads compared in the shader.
fn sample_shadow(p: vec3<f32>) -> f32 {
  if (params.use_shadows == 0u || fog_csm.cascade_count == 0u) {
    return 1.0;
  }
  let view_depth = -(camera.view * vec4<f32>(p, 1.0)).z;
  if (view_depth <= 0.0) {
    return 1.0;
  }
  let c = fog_select_cascade(view_depth);
  let clip = fog_csm.cascades[c].light_projection * vec4<f32>(p, 1.0);
  let ndc = clip.xyz / clip.w;
  let uv = vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
    return 1.0;
  }
  let dims = vec2<i32>(textureDimensions(shadow_maps));
  let texel = uv * vec2<f32>(dims);
  let base = vec2<i32>(clamp(texel, vec2<f32>(0.0), vec2<f32>(dims - 1)));
  let bias = min(fog_csm.depth_bias, 3.0 * fog_csm.cascades[c].texel_size);
  let receiver = clamp(ndc.z - bias, 0.0, 1.0);
  let h = pcf_radius(fog_csm.pcf_kernel_size);
  if (h == 0) {
    return select(0.0, 1.0, receiver <= textureLoad(shadow_maps, base, c, 0));
  }
  var lit = 0.0;
  for (var dy = -h; dy <= h; dy = dy + 1) {
    for (var dx = -h; dx <= h; dx = dx + 1) {
      let q = clamp(base + vec2<i32>(dx, dy), vec2<i32>(0), dims - 1);
      lit = lit + select(0.0, 1.0, receiver <= textureLoad(shadow_maps, q, c, 0));
    }
  }
  let side = f32(2 * h + 1);
  return lit / (side * side);
}

fn ray_march_fog(origin: vec3<f32>, dir: vec3<f32>, max_dist: f32, jitter: f32) -> vec4<f32> {
  let step = max_dist / f32(params.max_steps);
  var fog = vec3<f32>(0.0);
  var transmittance = 1.0;
  var t = params.start_distance + jitter * step * params.jitter_strength;
  for (var i = 0u; i < params.max_steps; i = i + 1u) {
    if (t >= max_dist) {
      break;
    }
    let p = origin + dir * t;
    let d = fog_density_at_height(p);
    if (d > 0.0001) {
      let light = calculate_inscattering(p, dir, sample_shadow(p));
      let e = exp(-d * params.absorption * step);
      let integral = (1.0 - e) / max(d * params.absorption, 0.0001);
      fog = fog + light * integral * transmittance * d;
      transmittance = transmittance * e;
      if (transmittance < 0.001) {
        break;
      }
    }
    t = t + step;
  }
  return vec4<f32>(fog, 1.0 - transmittance);
}

// World-space ray through the screen position uv.
fn view_ray(uv: vec2<f32>) -> vec3<f32> {
  let ndc = vec2<f32>(uv.x * 2.0 - 1.0, (1.0 - uv.y) * 2.0 - 1.0);
  let v = camera.inv_proj * vec4<f32>(ndc, 1.0, 1.0);
  let dir_view = normalize(v.xyz / v.w);
  return normalize((camera.inv_view * vec4<f32>(dir_view, 0.0)).xyz);
}

// Distance along `dir` to the surface of the pixel: linear depth over the
// ray's cosine with the camera's forward axis; no surface: max_distance.
fn scene_distance(pixel: vec2<u32>, dims: vec2<u32>, dir: vec3<f32>) -> f32 {
  let depth_dims = textureDimensions(depth_texture);
  let uv = (vec2<f32>(pixel) + 0.5) / vec2<f32>(dims);
  let q = min(vec2<u32>(uv * vec2<f32>(depth_dims)), depth_dims - 1u);
  let linear_depth = textureLoad(depth_texture, q, 0).r;
  if (linear_depth <= 0.0) {
    return params.max_distance;
  }
  let forward = normalize((camera.inv_view * vec4<f32>(0.0, 0.0, -1.0, 0.0)).xyz);
  return linear_depth / max(dot(dir, forward), 1e-4);
}

@compute @workgroup_size(8, 8, 1)
fn cs_volumetric(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(output_fog);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let uv = (vec2<f32>(gid.xy) + 0.5) / vec2<f32>(dims);
  let dir = view_ray(uv);
  let max_dist = min(scene_distance(gid.xy, dims, dir), params.max_distance);
  if (max_dist <= params.start_distance) {
    textureStore(output_fog, gid.xy, vec4<f32>(0.0));
    return;
  }
  let jitter = interleaved_gradient_noise(vec2<f32>(gid.xy), params.frame_index);
  var result = ray_march_fog(camera.eye_position, dir, max_dist, jitter);
  if (params.temporal_alpha > 0.0) {
    let h = textureSampleLevel(history_fog, history_sampler, uv, 0.0);
    result = mix(result, h, params.temporal_alpha);
  }
  textureStore(output_fog, gid.xy, result);
}

@compute @workgroup_size(4, 4, 4)
fn cs_build_froxels(@builtin(global_invocation_id) gid: vec3<u32>) {
  if (gid.x >= FROXEL_GRID_X || gid.y >= FROXEL_GRID_Y || gid.z >= FROXEL_GRID_Z) {
    return;
  }
  let uv = (vec2<f32>(gid.xy) + 0.5) / vec2<f32>(f32(FROXEL_GRID_X), f32(FROXEL_GRID_Y));
  let dir = view_ray(uv);
  let t = params.start_distance +
          (f32(gid.z) + 0.5) / f32(FROXEL_GRID_Z) * (params.max_distance - params.start_distance);
  let p = camera.eye_position + dir * t;
  let d = fog_density_at_height(p);
  let light = calculate_inscattering(p, dir, sample_shadow(p));
  let cell = Froxel(light * d, d * params.absorption);
  textureStore(froxel_buffer, gid, vec4<f32>(cell.scattering, cell.extinction));
}

@compute @workgroup_size(8, 8, 1)
fn cs_apply_froxels(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(output_fog);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let uv = (vec2<f32>(gid.xy) + 0.5) / vec2<f32>(dims);
  let dist = scene_distance(gid.xy, dims, view_ray(uv));
  let n = params.max_steps;
  let step = dist / f32(n);
  var fog = vec3<f32>(0.0);
  var transmittance = 1.0;
  for (var i = 0u; i < n; i = i + 1u) {
    let t = f32(i) * step;
    let z = (t - params.start_distance) / (params.max_distance - params.start_distance);
    if (z < 0.0 || z > 1.0) {
      continue;
    }
    let s = textureSampleLevel(froxel_texture, froxel_sampler, vec3<f32>(uv, z), 0.0);
    fog = fog + s.rgb * transmittance * step;
    transmittance = transmittance * exp(-s.a * step);
  }
  textureStore(output_fog, gid.xy, vec4<f32>(fog, 1.0 - transmittance));
}
