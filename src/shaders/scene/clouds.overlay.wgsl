// Realtime clouds: a full-screen quad blended over the scene colour.
// VsIn comes from feature_vertex.chunk.wgsl, joined in front of this text.

struct CloudUniforms {
  view_proj: mat4x4<f32>,
  camera_pos: vec4<f32>,         // w: elapsed time
  sky_params: vec4<f32>,         // sky colour, sun intensity
  sun_direction: vec4<f32>,      // w: density
  cloud_params: vec4<f32>,       // coverage, scale, height, fade distance
  wind_params: vec4<f32>,        // wind dir, strength, animation speed
  scattering_params: vec4<f32>,  // scatter, absorption, phase g, ambient
  render_params: vec4<f32>,      // max steps, step size, billboard threshold, mode
};

@group(0) @binding(0) var<uniform> u: CloudUniforms;
@group(1) @binding(0) var noise_tex: texture_3d<f32>;
@group(1) @binding(1) var density_sampler: sampler;
@group(1) @binding(2) var shape_tex: texture_2d<f32>;
@group(1) @binding(3) var shape_sampler: sampler;
@group(2) @binding(0) var irradiance_tex: texture_cube<f32>;
@group(2) @binding(1) var irradiance_sampler: sampler;
@group(2) @binding(2) var prefilter_tex: texture_cube<f32>;
@group(2) @binding(3) var prefilter_sampler: sampler;

struct VsOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(in: VsIn) -> VsOut {
  var out: VsOut;
  out.clip = vec4<f32>(in.position.xy, 0.0, 1.0);
  out.uv = in.uv * 2.0 - 1.0;
  return out;
}

fn noise3d(p: vec3<f32>) -> f32 {
  return textureSampleLevel(noise_tex, density_sampler, p, 0.0).r;
}

fn fbm3d(p: vec3<f32>, octaves: i32) -> f32 {
  var value = 0.0;
  var amplitude = 0.5;
  var frequency = 1.0;
  var pos = p;
  for (var i = 0; i < octaves; i = i + 1) {
    value = value + amplitude * noise3d(pos * frequency);
    frequency = frequency * 2.0;
    amplitude = amplitude * 0.5;
    pos = pos * 1.73 + vec3<f32>(23.17, 7.33, 11.91);
  }
  return saturate(value * 1.1);
}

fn compute_cloud_density(uv: vec2<f32>) -> f32 {
  let t = u.camera_pos.w * u.wind_params.w;
  let wind = u.wind_params.xy * u.wind_params.z * t;
  let p = vec3<f32>(uv * (u.cloud_params.y * 0.01) + wind, t * 0.05);
  let n = clamp(i32(u.render_params.x / 16.0), 2, 6);
  let base = fbm3d(p, n);
  let detail = fbm3d(p * 2.7 + vec3<f32>(17.3, 9.1, 3.7), n + 1);
  let combined = saturate(base * 0.65 + detail * 0.35);
  let dens = smoothstep(1.0 - u.cloud_params.x, 1.0, combined) * u.sun_direction.w;
  let shape = textureSampleLevel(shape_tex, shape_sampler, uv * 0.5 + 0.5, 0.0).r;
  let shape_alpha = saturate(shape * 1.15);
  return saturate(dens * mix(0.85, 1.0, shape_alpha));
}

fn henyey_greenstein_phase(c: f32, g: f32) -> f32 {
  return (1.0 - g * g) / max(pow(1.0 + g * g - 2.0 * g * c, 1.5), 0.001) * (1.0 / (4.0 * 3.14159265));
}

fn evaluate_scattering(d: f32, v: vec3<f32>, n: vec3<f32>) -> vec3<f32> {
  let l = normalize(u.sun_direction.xyz);
  let phase = henyey_greenstein_phase(dot(v, l), u.scattering_params.z);
  let sun_light = u.scattering_params.x * u.sky_params.w * phase * d;
  let transmittance = exp(-u.scattering_params.y * d);
  let irradiance = textureSampleLevel(irradiance_tex, irradiance_sampler, n, 0.0).rgb;
  let reflection = textureSampleLevel(prefilter_tex, prefilter_sampler, reflect(-v, n), 0.0).rgb;
  return (u.sky_params.rgb * (sun_light + u.scattering_params.w) + irradiance * 0.35 + reflection * 0.15) *
         transmittance;
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
  let uv = in.uv;
  let d = compute_cloud_density(uv);
  if (d < 0.01) {
    return vec4<f32>(0.0);
  }
  let m = u.render_params.w;
  var dd = d;
  if (m < 0.5) {
    dd = d * 0.85;
  } else if (m > 1.5) {
    dd = mix(d * 0.75, d, saturate(1.0 - length(uv)));
  } else {
    dd = saturate(d * u.render_params.x / 32.0);
  }
  let a = saturate(dd);
  if (a <= 0.001) {
    return vec4<f32>(0.0);
  }
  let v = normalize(vec3<f32>(uv.x, uv.y, 1.5));
  let n = normalize(vec3<f32>(0.15 * uv.x, 1.0, 0.15 * uv.y));
  let colour = evaluate_scattering(dd, v, n);
  return vec4<f32>(colour * a, a);
}
