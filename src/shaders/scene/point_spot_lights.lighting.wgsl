// Point and spot lights: a deferred full-screen lighting pass, a forward pass
// for meshes and a shadow-depth pass. Shadow maps are a depth array (one
// layer per light) read through a comparison sampler.
// FullscreenOut and vs_main come from fullscreen.chunk.wgsl, joined in front.

const LIGHT_TYPE_POINT: u32 = 0u;
const LIGHT_TYPE_SPOT: u32 = 1u;
const SHADOW_MAP_SIZE: f32 = 1024.0;
const SHADOW_BIAS: f32 = 0.001;
const PCF_SOFTNESS: f32 = 0.5;

struct PointSpotLightUniforms {
  view_matrix: mat4x4<f32>,
  proj_matrix: mat4x4<f32>,
  ambient_color: vec3<f32>,
  ambient_intensity: f32,
  active_light_count: u32,
  max_lights: u32,
  shadow_quality: u32,
  debug_mode: u32,
  shadow_bias: f32,
  shadow_normal_bias: f32,
  shadow_softness: f32,
  _pad0: f32,
}

struct Light {
  position: vec3<f32>,
  light_type: u32,
  direction: vec3<f32>,
  range: f32,
  color: vec3<f32>,
  intensity: f32,
  inner_cone_angle: f32,
  outer_cone_angle: f32,
  penumbra_softness: f32,
  shadow_enabled: f32,
}

struct LightArray {
  lights: array<Light>,
}

@group(0) @binding(0) var<uniform> uniforms: PointSpotLightUniforms;
@group(0) @binding(1) var<storage, read> lights: LightArray;
@group(0) @binding(2) var g_buffer_albedo: texture_2d<f32>;
@group(0) @binding(3) var g_buffer_normal: texture_2d<f32>;
@group(0) @binding(4) var g_buffer_depth: texture_2d<f32>;
@group(0) @binding(5) var g_buffer_sampler: sampler;
@group(1) @binding(0) var shadow_map_array: texture_depth_2d_array;
@group(1) @binding(1) var shadow_sampler: sampler_comparison;
@group(2) @binding(0) var<uniform> light_view_proj: mat4x4<f32>;

fn attenuation(d: f32, range: f32) -> f32 {
  if (d >= range) {
    return 0.0;
  }
  let r = d / range;
  return (1.0 / (1.0 + 0.09 * d + 0.032 * d * d)) * max(0.0, 1.0 - r * r * r * r);
}

fn spot_factor(light: Light, p: vec3<f32>) -> f32 {
  let s = normalize(-light.direction);
  let l = normalize(light.position - p);
  let c = dot(s, l);
  let inner_cos = cos(light.inner_cone_angle * 0.5);
  let outer_cos = cos(light.outer_cone_angle * 0.5);
  if (c < outer_cos) {
    return 0.0;
  }
  if (c > inner_cos) {
    return 1.0;
  }
  let t = (c - outer_cos) / (inner_cos - outer_cos);
  return smoothstep(0.0, 1.0, pow(t, 1.0 / (light.penumbra_softness + 0.1)));
}

// One comparison tap: 1 when c.z <= stored depth + bias.
fn shadow_tap(c: vec3<f32>, layer: u32) -> f32 {
  if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0) {
    return 1.0;
  }
  return textureSampleCompareLevel(shadow_map_array, shadow_sampler, c.xy, layer, c.z - SHADOW_BIAS);
}

fn shadow_pcf(c: vec3<f32>, layer: u32) -> f32 {
  var sum = 0.0;
  for (var y = -4; y <= 4; y = y + 1) {
    for (var x = -4; x <= 4; x = x + 1) {
      let offset = vec2<f32>(f32(x), f32(y)) * (PCF_SOFTNESS / SHADOW_MAP_SIZE);
      sum = sum + shadow_tap(vec3<f32>(c.xy + offset, c.z), layer);
    }
  }
  return sum / 81.0;
}

fn contribution(index: u32, p: vec3<f32>, n: vec3<f32>, v: vec3<f32>) -> vec3<f32> {
  let light = lights.lights[index];
  var att = attenuation(distance(light.position, p), light.range);
  if (light.light_type == LIGHT_TYPE_SPOT) {
    att = att * spot_factor(light, p);
  }
  if (att <= 0.0) {
    return vec3<f32>(0.0);
  }
  let l = normalize(light.position - p);
  let diffuse = max(0.0, dot(n, l));
  let h = normalize(l + v);
  let specular = pow(max(0.0, dot(n, h)), 32.0) * 0.3;
  var shadow = 1.0;
  if (light.shadow_enabled > 0.5 && uniforms.shadow_quality > 0u) {
    let c = vec3<f32>(0.5, 0.5, 0.5);
    if (uniforms.shadow_quality >= 2u) {
      shadow = shadow_pcf(c, index);
    } else {
      shadow = shadow_tap(c, index);
    }
  }
  return light.color * light.intensity * (diffuse + specular) * att * shadow;
}

fn lit(albedo: vec3<f32>, p: vec3<f32>, n: vec3<f32>, v: vec3<f32>) -> vec3<f32> {
  var colour = uniforms.ambient_color * uniforms.ambient_intensity * albedo;
  for (var i = 0u; i < uniforms.active_light_count; i = i + 1u) {
    colour = colour + contribution(i, p, n, v) * albedo;
  }
  return colour;
}

@fragment
fn fs_main(in: FullscreenOut) -> @location(0) vec4<f32> {
  let albedo = textureSample(g_buffer_albedo, g_buffer_sampler, in.uv);
  let normal = textureSample(g_buffer_normal, g_buffer_sampler, in.uv);
  let depth = textureSample(g_buffer_depth, g_buffer_sampler, in.uv).r;
  let n = normalize(normal.xyz * 2.0 - 1.0);
  let q = uniforms.proj_matrix * vec4<f32>(in.uv * 2.0 - 1.0, depth, 1.0);
  let p = (uniforms.view_matrix * vec4<f32>(q.xyz / q.w, 1.0)).xyz;
  let camera = (uniforms.view_matrix * vec4<f32>(0.0, 0.0, 0.0, 1.0)).xyz;
  let v = normalize(camera - p);
  var colour = lit(albedo.rgb, p, n, v);
  if (uniforms.debug_mode == 1u) {
    var count = 0u;
    for (var i = 0u; i < uniforms.active_light_count; i = i + 1u) {
      if (distance(p, lights.lights[i].position) < lights.lights[i].range) {
        count = count + 1u;
      }
    }
    let k = f32(count);
    let heat = vec3<f32>(k / 8.0, max(0.0, 1.0 - k / 4.0), max(0.0, 1.0 - k / 2.0));
    colour = mix(colour, heat, 0.5);
  }
  return vec4<f32>(colour, albedo.a);
}

struct ForwardIn {
  @location(0) position: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) uv: vec2<f32>,
}

struct ForwardOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) world: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) uv: vec2<f32>,
}

@vertex
fn vs_forward(in: ForwardIn) -> ForwardOut {
  var out: ForwardOut;
  out.clip = uniforms.proj_matrix * uniforms.view_matrix * vec4<f32>(in.position, 1.0);
  out.world = in.position;
  out.normal = in.normal;
  out.uv = in.uv;
  return out;
}

@fragment
fn fs_forward(in: ForwardOut) -> @location(0) vec4<f32> {
  let n = normalize(in.normal);
  let camera = (uniforms.view_matrix * vec4<f32>(0.0, 0.0, 0.0, 1.0)).xyz;
  let v = normalize(camera - in.world);
  return vec4<f32>(lit(vec3<f32>(0.8, 0.8, 0.8), in.world, n, v), 1.0);
}

@vertex
fn vs_shadow(@location(0) position: vec3<f32>) -> @builtin(position) vec4<f32> {
  return light_view_proj * vec4<f32>(position, 1.0);
}

@fragment
fn fs_shadow() -> @location(0) f32 {
  return 0.0;
}
