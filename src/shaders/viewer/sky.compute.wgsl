// Analytic sky per pixel: a Preetham-style or Hosek-Wilkie-style model with a
// sun disk and halo, exposure and a Reinhard curve, into an Rgba8 image.

const PI: f32 = 3.14159265359;

struct SkyParams {
  sun_direction: vec3<f32>,  // towards the sun, world space
  turbidity: f32,
  ground_albedo: f32,
  model: u32,                // 1 Hosek-Wilkie, else Preetham
  sun_intensity: f32,
  exposure: f32,
  _pad: vec2<f32>,
};

struct CameraUniforms {
  view: mat4x4<f32>,
  proj: mat4x4<f32>,
  inv_view: mat4x4<f32>,
  inv_proj: mat4x4<f32>,
  eye_position: vec3<f32>,
  _pad0: f32,
};

@group(0) @binding(0) var<storage, read> params: SkyParams;
@group(0) @binding(1) var sky_output: texture_storage_2d<rgba8unorm, write>;
@group(1) @binding(0) var<uniform> camera: CameraUniforms;

fn perez(ct: f32, cg: f32, t: f32) -> f32 {
  let a = 0.1787 * t - 1.4630;
  let b = -0.3554 * t + 0.4275;
  let c = -0.0227 * t + 5.3251;
  let d = 0.1206 * t - 2.5771;
  let e = -0.0670 * t + 0.3703;
  let gamma = acos(clamp(cg, -1.0, 1.0));
  return (1.0 + a * exp(b / (ct + 0.01))) * (1.0 + c * exp(d * gamma) + e * cg * cg);
}

fn eval_preetham(v: vec3<f32>) -> vec3<f32> {
  let sun = params.sun_direction;
  let t = params.turbidity;
  let cos_theta = max(0.0, v.y);
  let cos_gamma = dot(v, sun);
  let cos_theta_sun = max(0.0, sun.y);
  let y = perez(cos_theta, cos_gamma, t) / max(perez(1.0, cos_theta_sun, t), 0.01);
  let sun_angle = acos(cos_theta_sun);
  let s = smoothstep(1.4, 1.8, sun_angle);
  var sky: vec3<f32>;
  if (cos_theta_sun > 0.1) {
    sky = vec3<f32>(0.3, 0.5, 1.0) * y;
  } else {
    sky = mix(vec3<f32>(0.4, 0.5, 0.8), vec3<f32>(1.0, 0.6, 0.3), s) * y;
  }
  sky = mix(sky, vec3<f32>((t - 2.0) / 8.0), min(t / 10.0, 0.5));
  sky *= 1.0 + params.ground_albedo * 0.2;
  return max(sky, vec3<f32>(0.0));
}

// One channel of the Hosek-Wilkie-style fit; coefficients A..I in order.
fn hw_channel(ct: f32, cg: f32, a: f32, b: f32, c: f32, d: f32, e: f32, f: f32, g: f32, h: f32, i: f32) -> f32 {
  let gamma = acos(clamp(cg, -1.0, 1.0));
  let w = pow(1.0 + h * h - 2.0 * h * cg, 1.5);
  let chi = (1.0 + cg * cg) / w;
  return (1.0 + a * exp(b / (ct + 0.01))) * (c + d * exp(e * gamma) + f * chi + g * cg + i * sqrt(max(0.0, ct)));
}

fn hw_rgb(ct: f32, cg: f32) -> vec3<f32> {
  let t = clamp(params.turbidity, 1.0, 10.0);
  let k = 1.0 + params.ground_albedo * 0.3;
  let r = hw_channel(ct, cg, -1.0 + 0.1 * t, -0.3 + 0.05 * t, (0.1 + 0.8 * t) * k, -1.2 + 0.15 * t, 0.06,
                     -0.9 + 0.1 * t, 0.2, 4.0 - 0.3 * t, 0.35);
  let g = hw_channel(ct, cg, -1.1 + 0.12 * t, -0.32 + 0.06 * t, (0.2 + 0.7 * t) * k, -1.3 + 0.18 * t, 0.065,
                     -1.0 + 0.12 * t, 0.18, 4.2 - 0.35 * t, 0.4);
  let b = hw_channel(ct, cg, -1.2 + 0.15 * t, -0.35 + 0.07 * t, (0.3 + 0.6 * t) * k, -1.4 + 0.2 * t, 0.07,
                     -1.1 + 0.15 * t, 0.15, 4.5 - 0.4 * t, 0.45);
  return vec3<f32>(r, g, b);
}

fn eval_hosek_wilkie(v: vec3<f32>) -> vec3<f32> {
  let sun = params.sun_direction;
  let sky = hw_rgb(max(0.0, v.y), dot(v, sun));
  let zenith = hw_rgb(1.0, max(0.0, sun.y)).g;
  return max(sky / max(zenith, 0.01), vec3<f32>(0.0));
}

fn render_sun_disk(v: vec3<f32>, s: vec3<f32>, i: f32) -> vec3<f32> {
  let c = dot(v, s);
  let rd = cos(0.0093);
  if (c >= rd) {
    return vec3<f32>(1.0, 0.95, 0.9) * i * smoothstep(rd, 1.0, c) * 50.0;
  }
  let rh = cos(0.05);
  if (c >= rh) {
    return vec3<f32>(1.0, 0.8, 0.6) * smoothstep(rh, rd, c) * i * 2.0;
  }
  return vec3<f32>(0.0);
}

fn eval_sky(dir: vec3<f32>) -> vec3<f32> {
  let v = normalize(dir);
  var sky: vec3<f32>;
  if (params.model == 1u) {
    sky = eval_hosek_wilkie(v);
  } else {
    sky = eval_preetham(v);
  }
  sky += render_sun_disk(v, params.sun_direction, params.sun_intensity);
  sky *= params.exposure;
  return sky / (sky + vec3<f32>(1.0));
}

fn view_direction(ndc: vec2<f32>) -> vec3<f32> {
  let p = camera.inv_proj * vec4<f32>(ndc, 1.0, 1.0);
  let d_view = normalize(p.xyz / p.w);
  return normalize((camera.inv_view * vec4<f32>(d_view, 0.0)).xyz);
}

@compute @workgroup_size(8, 8, 1)
fn cs_render_sky(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(sky_output);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let uv = (vec2<f32>(gid.xy) + 0.5) / vec2<f32>(dims);
  let ndc = vec2<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
  textureStore(sky_output, vec2<i32>(gid.xy), vec4<f32>(eval_sky(view_direction(ndc)), 1.0));
}

struct DomeOut {
  @builtin(position) pos: vec4<f32>,
  @location(0) ndc: vec2<f32>,
};

@vertex
fn vs_sky_dome(@builtin(vertex_index) vi: u32) -> DomeOut {
  let x = f32((vi << 1u) & 2u);
  let y = f32(vi & 2u);
  var out: DomeOut;
  out.pos = vec4<f32>(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
  out.ndc = out.pos.xy;
  return out;
}

@fragment
fn fs_sky_dome(in: DomeOut) -> @location(0) vec4<f32> {
  return vec4<f32>(eval_sky(view_direction(in.ndc)), 1.0);
}
