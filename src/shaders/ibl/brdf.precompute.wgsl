// Split-sum BRDF table: (A, B) over N.V (x) and roughness (y).

struct PrefilterUniforms {
  env_size: u32,
  src_width: u32,
  src_height: u32,
  face_count: u32,
  mip_level: u32,
  max_mip_levels: u32,
  sample_count: u32,
  brdf_size: u32,
  roughness: f32,
  intensity: f32,
  pad0: f32,
  pad1: f32,
}

const PI: f32 = 3.14159265359;
const TWO_PI: f32 = 6.28318530718;

@group(0) @binding(0) var<uniform> params: PrefilterUniforms;
@group(0) @binding(1) var lut_out: texture_storage_2d<rgba16float, write>;

fn hammersley(i: u32, n: u32) -> vec2<f32> {
  return vec2<f32>(f32(i) / f32(n), f32(reverseBits(i)) * 2.3283064365386963e-10);
}

fn ggx_half_vector(xi: vec2<f32>, r: f32) -> vec3<f32> {
  let a = r * r;
  let phi = TWO_PI * xi.x;
  let cos_theta = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));
  let sin_theta = sqrt(1.0 - cos_theta * cos_theta);
  return vec3<f32>(cos(phi) * sin_theta, sin(phi) * sin_theta, cos_theta);
}

@compute @workgroup_size(8, 8, 1)
fn cs_brdf_lut(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.z > 0u || id.x >= params.brdf_size || id.y >= params.brdf_size) {
    return;
  }
  let size = f32(params.brdf_size);
  let uv = vec2<f32>((f32(id.x) + 0.5) / size, (f32(id.y) + 0.5) / size);
  let n_dot_v = clamp(uv.x, 0.0, 1.0);
  let r = clamp(uv.y, 0.0, 1.0);
  let v = vec3<f32>(sqrt(max(1.0 - n_dot_v * n_dot_v, 0.0)), 0.0, n_dot_v);
  let count = max(params.sample_count, 1u);
  var a = 0.0;
  var b = 0.0;
  for (var i = 0u; i < count; i = i + 1u) {
    let h = ggx_half_vector(hammersley(i, count), r);
    let l = normalize(2.0 * dot(v, h) * h - v);
    let n_dot_l = max(l.z, 0.0);
    let n_dot_h = max(h.z, 0.0);
    let v_dot_h = max(dot(v, h), 0.0);
    if (n_dot_l > 0.0) {
      let g = (2.0 * n_dot_h * n_dot_v) / max(v_dot_h, 1e-5);
      let g_vis = g / max(n_dot_l, 1e-5);
      let fc = pow(1.0 - v_dot_h, 5.0);
      a = a + (1.0 - fc) * g_vis;
      b = b + fc * g_vis;
    }
  }
  a = saturate(a / f32(count));
  b = saturate(b / f32(count));
  textureStore(lut_out, vec2<i32>(id.xy), vec4<f32>(a, b, 0.0, 0.0));
}
