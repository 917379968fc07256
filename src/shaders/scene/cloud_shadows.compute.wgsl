// Cloud shadows: a procedural density per texel, stored as a sun multiplier.

struct CloudShadowUniforms {
  cloud_speed: vec2<f32>,
  time: f32,
  cloud_scale: f32,
  cloud_density: f32,
  cloud_coverage: f32,
  shadow_intensity: f32,
  shadow_softness: f32,
  texture_size: vec2<f32>,
  inv_texture_size: vec2<f32>,
  noise_octaves: u32,
  noise_frequency: f32,
  noise_amplitude: f32,
  wind_direction: f32,
  debug_mode: u32,
  show_clouds_only: u32,
  _padding: vec2<f32>,
};

@group(0) @binding(0) var<storage, read> u: CloudShadowUniforms;
@group(0) @binding(1) var shadow_out: texture_storage_2d<rgba8unorm, write>;

fn random(s: vec2<f32>) -> f32 {
  return fract(sin(dot(s, vec2<f32>(12.9898, 78.233))) * 43758.5453123);
}

fn noise(s: vec2<f32>) -> f32 {
  let i = floor(s);
  let f = fract(s);
  let a = random(i);
  let b = random(i + vec2<f32>(1.0, 0.0));
  let c = random(i + vec2<f32>(0.0, 1.0));
  let e = random(i + vec2<f32>(1.0, 1.0));
  let w = f * f * (3.0 - 2.0 * f);
  return mix(a, b, w.x) + (c - a) * w.y * (1.0 - w.x) + (e - b) * w.x * w.y;
}

fn fractal_noise(p: vec2<f32>, octaves: u32) -> f32 {
  var sum = 0.0;
  var amplitude = 0.5;
  var frequency = u.noise_frequency;
  for (var i = 0u; i < octaves; i = i + 1u) {
    sum = sum + amplitude * noise(p * frequency);
    frequency = frequency * 2.0;
    amplitude = amplitude * 0.5;
  }
  return sum;
}

fn turbulence(p: vec2<f32>, octaves: u32) -> f32 {
  var sum = 0.0;
  var amplitude = 0.5;
  var frequency = u.noise_frequency;
  for (var i = 0u; i < octaves; i = i + 1u) {
    sum = sum + amplitude * abs(noise(p * frequency) * 2.0 - 1.0);
    frequency = frequency * 2.0;
    amplitude = amplitude * 0.5;
  }
  return sum;
}

fn worley_noise(p: vec2<f32>, scale: f32) -> f32 {
  let q = p * scale;
  let c = floor(q);
  let f = fract(q);
  var m = 1.0;
  for (var y = -1; y <= 1; y = y + 1) {
    for (var x = -1; x <= 1; x = x + 1) {
      let n = vec2<f32>(f32(x), f32(y));
      var r = random(c + n) * 0.5 + 0.25;
      r = 0.5 + 0.5 * sin(u.time * 0.5 + 6.2831 * r);
      m = min(m, length(n + vec2<f32>(r, r) - f));
    }
  }
  return m;
}

fn generate_cloud_density(uv: vec2<f32>) -> f32 {
  let wind = vec2<f32>(cos(u.wind_direction), sin(u.wind_direction)) * u.time * 0.1;
  let p = (uv + u.cloud_speed * u.time + wind) * u.cloud_scale;
  let base = fractal_noise(p, u.noise_octaves);
  let turb = 0.3 * turbulence(p * 0.5, 3u);
  let cell = 0.4 * worley_noise(p, 2.0);
  var v = base + turb - cell;
  v = (v - (1.0 - u.cloud_coverage)) / u.cloud_coverage;
  v = clamp(v * u.cloud_density, 0.0, 1.0);
  return smoothstep(0.1, 0.9, v);
}

@compute @workgroup_size(8, 8, 1)
fn cs_generate_cloud_shadows(@builtin(global_invocation_id) id: vec3<u32>) {
  let texel = vec2<i32>(id.xy);
  let size = vec2<i32>(u.texture_size);
  if (texel.x >= size.x || texel.y >= size.y) {
    return;
  }
  let uv = vec2<f32>(texel) / vec2<f32>(size);
  let d = generate_cloud_density(uv);
  let shadow = d * u.shadow_intensity;
  var colour = vec4<f32>(1.0 - shadow, 1.0 - shadow, 1.0 - shadow, 1.0);
  if (u.debug_mode == 1u) {
    colour = vec4<f32>(d, d, d, 1.0);
  } else if (u.debug_mode == 2u) {
    colour = vec4<f32>(1.0 - shadow, 1.0 - shadow, 1.0 - shadow, 1.0);
  } else if (u.show_clouds_only == 1u) {
    colour = vec4<f32>(d, d, d, 1.0);
  }
  textureStore(shadow_out, texel, colour);
}
