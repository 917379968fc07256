// Diffuse irradiance and GGX-prefiltered specular cubes from the environment cube
// (after common.precompute.wgsl).

const IRRADIANCE_SAMPLES: u32 = 128u;

@group(0) @binding(0) var<uniform> params: PrefilterUniforms;
@group(0) @binding(1) var env_cube: texture_cube<f32>;
@group(0) @binding(2) var env_sampler: sampler;
@group(0) @binding(3) var cube_out: texture_storage_2d_array<rgba16float, write>;

// Maps a vector given around +Z into the frame around `n`.
fn to_world(l: vec3<f32>, n: vec3<f32>) -> vec3<f32> {
  var up = vec3<f32>(0.0, 0.0, 1.0);
  if (abs(n.z) < 0.999) {
    up = vec3<f32>(1.0, 0.0, 0.0);
  }
  let t = normalize(cross(up, n));
  let b = cross(n, t);
  return normalize(t * l.x + b * l.y + n * l.z);
}

fn outside(id: vec3<u32>) -> bool {
  return id.z >= params.face_count || id.x >= params.env_size || id.y >= params.env_size;
}

// Cosine-distributed directions around the normal: their mean radiance is
// the irradiance divided by PI, which is what diffuse shading multiplies by
// the albedo.
@compute @workgroup_size(8, 8, 1)
fn cs_irradiance_convolve(@builtin(global_invocation_id) id: vec3<u32>) {
  if (outside(id)) {
    return;
  }
  let n = texel_direction(id, params.env_size);
  var sum = vec3<f32>(0.0);
  for (var i = 0u; i < IRRADIANCE_SAMPLES; i = i + 1u) {
    let xi = hammersley(i, IRRADIANCE_SAMPLES);
    let phi = TWO_PI * xi.x;
    let cos_theta = sqrt(1.0 - xi.y);
    let sin_theta = sqrt(1.0 - cos_theta * cos_theta);
    let dir = to_world(vec3<f32>(cos(phi) * sin_theta, sin(phi) * sin_theta, cos_theta), n);
    sum = sum + textureSampleLevel(env_cube, env_sampler, dir, 0.0).rgb;
  }
  let irradiance = saturate(sum / f32(IRRADIANCE_SAMPLES));
  textureStore(cube_out, vec2<i32>(id.xy), i32(id.z), vec4<f32>(irradiance, 1.0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_specular_prefilter(@builtin(global_invocation_id) id: vec3<u32>) {
  if (outside(id)) {
    return;
  }
  let n = texel_direction(id, params.env_size);
  let v = n;
  let r = clamp(params.roughness, 0.0, 1.0);
  let count = max(params.sample_count, 1u);
  let texel_solid_angle = 4.0 * PI / (6.0 * f32(params.env_size) * f32(params.env_size));
  let max_level = f32(max(params.max_mip_levels, 1u) - 1u);
  var sum = vec3<f32>(0.0);
  var weight = 0.0;
  for (var i = 0u; i < count; i = i + 1u) {
    let h = to_world(ggx_half_vector(hammersley(i, count), r), n);
    let l = normalize(2.0 * dot(v, h) * h - v);
    let n_dot_l = max(dot(n, l), 0.0);
    if (n_dot_l > 0.0) {
      let n_dot_h = max(dot(n, h), 0.0);
      let v_dot_h = max(dot(v, h), 0.0);
      let d = r * r;
      let pdf = (d * d * n_dot_h) / max(4.0 * v_dot_h, 1e-4) + 1e-4;
      let sample_solid_angle = 1.0 / (f32(count) * pdf);
      let level = clamp(0.5 * log2(sample_solid_angle / texel_solid_angle), 0.0, max_level);
      sum = sum + textureSampleLevel(env_cube, env_sampler, l, level).rgb * n_dot_l;
      weight = weight + n_dot_l;
    }
  }
  let color = saturate(sum / max(weight, 1e-3));
  textureStore(cube_out, vec2<i32>(id.xy), i32(id.z), vec4<f32>(color, 1.0));
}
