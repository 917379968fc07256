// The lit view of the G-buffer: one sun, an optional environment cube and a
// small ambient term, or the roughness / GGX distribution debug views.

struct LitParams {
  sun_dir_and_intensity: vec4<f32>,  // view-space direction the light travels, intensity
  ibl_use_brdf_pad: vec4<f32>,       // environment intensity, on, BRDF index, pad
  debug_extra: vec4<f32>,            // roughness, debug mode, pad
};

@group(0) @binding(0) var normal_tex: texture_2d<f32>;
@group(0) @binding(1) var albedo_tex: texture_2d<f32>;
@group(0) @binding(2) var depth_tex: texture_2d<f32>;
@group(0) @binding(3) var out_tex: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(4) var env_cube: texture_cube<f32>;
@group(0) @binding(5) var env_samp: sampler;
@group(0) @binding(6) var<uniform> P: LitParams;

const PI: f32 = 3.14159265;
const BRDF_LAMBERT: f32 = 0.0;
const BRDF_PHONG: f32 = 1.0;
const BRDF_GGX: f32 = 4.0;
const BRDF_DISNEY: f32 = 6.0;

fn approx_eq(x: f32, y: f32) -> bool {
  return abs(x - y) < 0.5;
}

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(normal_tex);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  let stored = textureLoad(normal_tex, p, 0);
  let n = normalize(stored.xyz * 2.0 - 1.0);
  let a = textureLoad(albedo_tex, p, 0).rgb;
  let l = -normalize(P.sun_dir_and_intensity.xyz);
  let rough = clamp(P.debug_extra.x, 0.0, 1.0);
  let dbg = u32(P.debug_extra.y + 0.5);
  if (dbg == 1u) {
    textureStore(out_tex, p, vec4<f32>(rough, 0.0, 0.0, 1.0));
    return;
  }
  let v = vec3<f32>(0.0, 0.0, 1.0);
  let h = normalize(l + v);
  let nh = max(dot(n, h), 0.0);
  let ndl = max(dot(n, l), 0.0);
  let e = P.sun_dir_and_intensity.w;
  let z = P.ibl_use_brdf_pad.z;
  var col = vec3<f32>(0.0);
  if (ndl > 0.0) {
    if (approx_eq(z, BRDF_LAMBERT)) {
      col = a / PI * e * ndl;
    } else if (approx_eq(z, BRDF_PHONG)) {
      let spec = pow(nh, 64.0);
      col = (a / PI + vec3<f32>(0.04 * spec)) * e * ndl;
    } else {
      let alpha = rough * rough;
      let vh = max(dot(v, h), 0.0);
      let d = nh * nh * (alpha * alpha - 1.0) + 1.0;
      let ndf = alpha * alpha / (PI * d * d + 0.000001);
      let f = 0.04 + (1.0 - 0.04) * pow(1.0 - vh, 5.0);
      let diffuse = (1.0 - f) * a / PI;
      col = (diffuse + vec3<f32>(f * ndf)) * e * ndl;
    }
  }
  col += 0.1 * a;
  if (dbg == 2u) {
    let alpha = max(0.001, rough * rough);
    let a2 = alpha * alpha;
    let d = nh * nh * (a2 - 1.0) + 1.0;
    let ndf = a2 / max(PI * d * d, 0.000001);
    textureStore(out_tex, p, vec4<f32>(ndf, ndf, ndf, 1.0));
    return;
  }
  if (P.ibl_use_brdf_pad.y > 0.5) {
    let env = textureSampleLevel(env_cube, env_samp, n, 0.0);
    col += a * env.rgb * P.ibl_use_brdf_pad.x;
  }
  textureStore(out_tex, p, vec4<f32>(col, 1.0));
}
