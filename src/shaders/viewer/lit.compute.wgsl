// The lit view of the G-buffer: one sun, an optional environment cube and a
// small ambient term, or the roughness / GGX distribution debug views. The
// plain colour goes to out_tex (what reflections and GI read); view_tex gets
// it with the switched-on screen-space effects: times the resolved AO, plus
// the SSGI bounce, plus the SSR reflection times its confidence.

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
@group(0) @binding(6) var<storage, read> P: LitParams;

struct LitEffects {
  ao: u32,
  ssgi: u32,
  ssr: u32,
  _pad: u32,
};

@group(0) @binding(7) var ao_tex: texture_2d<f32>;
@group(0) @binding(8) var ssgi_tex: texture_2d<f32>;
@group(0) @binding(9) var ssr_tex: texture_2d<f32>;
@group(0) @binding(10) var<storage, read> E: LitEffects;
@group(0) @binding(11) var view_tex: texture_storage_2d<rgba8unorm, write>;

const PI: f32 = 3.14159265;
const BRDF_LAMBERT: f32 = 0.0;
const BRDF_PHONG: f32 = 1.0;
const BRDF_GGX: f32 = 4.0;
const BRDF_DISNEY: f32 = 6.0;

fn approx_eq(x: f32, y: f32) -> bool {
  return abs(x - y) < 0.5;
}

fn load_clamped(t: texture_2d<f32>, p: vec2<i32>) -> vec4<f32> {
  let last = vec2<i32>(textureDimensions(t)) - vec2<i32>(1);
  return textureLoad(t, clamp(p, vec2<i32>(0), last), 0);
}

fn store_both(p: vec2<i32>, plain: vec4<f32>, shown: vec4<f32>) {
  textureStore(out_tex, p, plain);
  textureStore(view_tex, p, shown);
}

fn with_effects(p: vec2<i32>, col: vec3<f32>) -> vec3<f32> {
  var c = col;
  if (E.ao != 0u) {
    c = c * clamp(load_clamped(ao_tex, p).r, 0.0, 1.0);
  }
  if (E.ssgi != 0u) {
    c = c + max(load_clamped(ssgi_tex, p).rgb, vec3<f32>(0.0));
  }
  if (E.ssr != 0u) {
    let s = load_clamped(ssr_tex, p);
    c = c + max(s.rgb, vec3<f32>(0.0)) * clamp(s.a, 0.0, 1.0);
  }
  return c;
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
    store_both(p, vec4<f32>(rough, 0.0, 0.0, 1.0), vec4<f32>(rough, 0.0, 0.0, 1.0));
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
    store_both(p, vec4<f32>(ndf, ndf, ndf, 1.0), vec4<f32>(ndf, ndf, ndf, 1.0));
    return;
  }
  if (P.ibl_use_brdf_pad.y > 0.5) {
    let env = textureSampleLevel(env_cube, env_samp, n, 0.0);
    col += a * env.rgb * P.ibl_use_brdf_pad.x;
  }
  // The effects act on the colour as the lit output holds it (clamped to 1).
  store_both(p, vec4<f32>(col, 1.0), vec4<f32>(with_effects(p, clamp(col, vec3<f32>(0.0), vec3<f32>(1.0))), 1.0));
}
