// Water surface: three summed sines, hue shift, tint, fixed light, Fresnel
// brightening and a distance fade; an r8unorm mask gates opacity, draws a
// shoreline foam ring and drives debug views 100, 101 and 102.
// VsIn comes from feature_vertex.chunk.wgsl, joined in front of this text.

struct WaterSurfaceUniforms {
  view_proj: mat4x4<f32>,
  world_transform: mat4x4<f32>,
  surface_params: vec4<f32>,    // size, height, drawn, alpha
  color_params: vec4<f32>,      // base colour, hue shift
  wave_params: vec4<f32>,       // amplitude, frequency, speed, time
  tint_params: vec4<f32>,       // tint colour, strength
  lighting_params: vec4<f32>,   // reflection, refraction, fresnel power, roughness
  animation_params: vec4<f32>,  // ripple scale, ripple speed, flow
  foam_params: vec4<f32>,       // width, intensity, noise scale, mask on
  debug_params: vec4<f32>,      // debug mode
};

@group(0) @binding(0) var<uniform> u: WaterSurfaceUniforms;
@group(1) @binding(0) var mask_tex: texture_2d<f32>;
@group(1) @binding(1) var mask_sampler: sampler;

struct VsOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) world: vec3<f32>,
  @location(1) uv: vec2<f32>,
  @location(2) normal: vec3<f32>,
  @location(3) view_distance: f32,
  @location(4) flow: vec2<f32>,
  @location(5) wave: f32,
};

fn wave(uv: vec2<f32>) -> f32 {
  let a = u.wave_params.x;
  let f = u.wave_params.y;
  let s = u.wave_params.z;
  let t = u.wave_params.w;
  return a * sin(uv.x * f + t * s) + 0.7 * a * sin(uv.y * f * 1.3 + t * s * 0.8) +
         0.5 * a * sin((uv.x + uv.y) * f * 0.6 + t * s * 1.2);
}

@vertex
fn vs_main(in: VsIn) -> VsOut {
  var out: VsOut;
  let h = wave(in.uv);
  let local = in.position + vec3<f32>(0.0, h, 0.0);
  let world = (u.world_transform * vec4<f32>(local, 1.0)).xyz;
  out.clip = u.view_proj * vec4<f32>(world, 1.0);
  out.world = world;
  out.uv = in.uv;
  out.view_distance = length(world);
  let e = 0.01;
  let hx = wave(in.uv + vec2<f32>(e, 0.0));
  let hz = wave(in.uv + vec2<f32>(0.0, e));
  let tx = vec3<f32>(e, hx - h, 0.0);
  let tz = vec3<f32>(0.0, hz - h, e);
  // Tz x Tx points up for a calm surface.
  out.normal = normalize(cross(tz, tx));
  out.flow = u.animation_params.zw * u.wave_params.w * u.animation_params.y;
  out.wave = h;
  return out;
}

fn mask_at(uv: vec2<f32>) -> f32 {
  return textureSampleLevel(mask_tex, mask_sampler, uv, 0.0).r;
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
  if (u.surface_params.z < 0.5) {
    discard;
  }
  let debug = u32(u.debug_params.x + 0.5);
  let mask_on = u.foam_params.w > 0.5;
  let dims = vec2<i32>(textureDimensions(mask_tex, 0));
  var w = 1.0;
  var is_water = true;
  if (mask_on && dims.x >= 1 && dims.y >= 1) {
    let texel = clamp(vec2<i32>(vec2<f32>(dims) * in.uv), vec2<i32>(0), dims - vec2<i32>(1));
    w = textureLoad(mask_tex, texel, 0).r;
    is_water = w > 0.5;
  }
  if (debug == 100u) {
    if (is_water) {
      return vec4<f32>(0.0, 0.2, 1.0, 1.0);
    }
    return vec4<f32>(0.08, 0.08, 0.08, 1.0);
  }
  if (debug == 101u) {
    if (!is_water) {
      return vec4<f32>(0.05, 0.05, 0.05, 1.0);
    }
    let t = clamp(w, 0.0, 1.0);
    let ramp = vec3<f32>(clamp(1.5 * t - 0.5, 0.0, 1.0), clamp(1.5 - 1.5 * abs(2.0 * t - 1.0), 0.0, 1.0),
                         clamp(1.5 * (1.0 - t) - 0.5, 0.0, 1.0));
    let ring = smoothstep(0.06, 0.0, t);
    return vec4<f32>(clamp(ramp + ring * vec3<f32>(1.0), vec3<f32>(0.0), vec3<f32>(1.0)), 1.0);
  }
  if (debug == 102u) {
    if (!is_water) {
      return vec4<f32>(0.0, 0.0, 0.0, 1.0);
    }
    let v = normalize(-in.world);
    let n = normalize(in.normal);
    let ndotv = max(dot(n, v), 0.0);
    let f = vec3<f32>(0.02) + vec3<f32>(0.98) * pow(clamp(1.0 - ndotv, 0.0, 1.0), 5.0);
    let p = max(5.0 * f, vec3<f32>(0.0));
    return vec4<f32>(p / (vec3<f32>(1.0) + p), 1.0);
  }

  let a = u.color_params.w;
  let c = cos(a);
  let s = sin(a);
  let base = u.color_params.rgb;
  let hue = clamp(vec3<f32>(
      (c + 0.213 * (1.0 - c)) * base.r + (0.213 * (1.0 - c) + 0.143 * s) * base.g +
          (0.213 * (1.0 - c) - 0.787 * s) * base.b,
      (0.715 * (1.0 - c) - 0.072 * s) * base.r + (c + 0.715 * (1.0 - c)) * base.g +
          (0.715 * (1.0 - c) + 0.072 * s) * base.b,
      (0.072 * (1.0 - c) + 0.213 * s) * base.r + (0.072 * (1.0 - c) - 0.928 * s) * base.g +
          (c + 0.072 * (1.0 - c)) * base.b), vec3<f32>(0.0), vec3<f32>(1.0));
  let water = mix(hue, u.tint_params.rgb, u.tint_params.w);
  let l = normalize(vec3<f32>(0.3, 0.8, 0.2));
  let v = normalize(-in.world);
  let n = normalize(in.normal);
  let ndotl = max(dot(n, l), 0.0);
  let ndotv = max(dot(n, v), 0.0);
  let f0 = vec3<f32>(0.02);
  let fresnel = f0 + (vec3<f32>(1.0) - f0) * pow(clamp(1.0 - ndotv, 0.0, 1.0), 5.0);
  let lighting = 0.3 + 0.7 * ndotl;
  let reflection = 1.0 + u.lighting_params.x * length(fresnel);
  var colour = water * lighting * reflection;
  var alpha = u.surface_params.w * clamp(1.0 - in.view_distance / 1000.0, 0.0, 1.0);

  if (mask_on && dims.x >= 1 && dims.y >= 1) {
    alpha = alpha * mask_at(in.uv);
  }
  if (mask_on && dims.x >= 2 && dims.y >= 2) {
    let o = vec2<f32>(1.0 / f32(dims.x), 1.0 / f32(dims.y));
    let rx = mask_at(in.uv + vec2<f32>(o.x, 0.0));
    let lx = mask_at(in.uv - vec2<f32>(o.x, 0.0));
    let uy = mask_at(in.uv + vec2<f32>(0.0, o.y));
    let dy = mask_at(in.uv - vec2<f32>(0.0, o.y));
    let gradient = length(vec2<f32>(rx - lx, uy - dy));
    let width = max(u.foam_params.x, 1.0);
    let ring = smoothstep(0.02, 0.02 + 0.06 * width / 4.0, gradient);
    let scale = max(1.0, u.foam_params.z);
    let noise = fract(sin(dot(in.uv * scale, vec2<f32>(12.9898, 78.233))) * 43758.5453);
    let strength = ring * (0.6 + 0.4 * noise) * u.foam_params.y;
    colour = mix(colour, vec3<f32>(1.0), clamp(strength, 0.0, 1.0));
  }
  return vec4<f32>(colour, alpha);
}
