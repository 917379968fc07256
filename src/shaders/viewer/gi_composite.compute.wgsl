// GI composite: AO darkens the diffuse part only, SSGI adds to the diffuse
// part within an energy cap, SSR replaces part of the specular part.

struct GiCompositeParams {
  ao_enable: u32,
  ssgi_enable: u32,
  ssr_enable: u32,
  _pad0: u32,
  ao_weight: f32,
  ssgi_weight: f32,
  ssr_weight: f32,
  energy_cap: f32,
};

@group(0) @binding(0) var baseline_lighting: texture_2d<f32>;
@group(0) @binding(1) var diffuse_base_texture: texture_2d<f32>;
@group(0) @binding(2) var spec_base_texture: texture_2d<f32>;
@group(0) @binding(3) var ao_texture: texture_2d<f32>;
@group(0) @binding(4) var ssgi_texture: texture_2d<f32>;
@group(0) @binding(5) var ssr_texture: texture_2d<f32>;
@group(0) @binding(6) var normal_texture: texture_2d<f32>;    // roughness in .w
@group(0) @binding(7) var material_texture: texture_2d<f32>;  // albedo .rgb, metallic .a
@group(0) @binding(8) var output_lighting: texture_storage_2d<rgba16float, write>;
@group(0) @binding(9) var<uniform> gi_params: GiCompositeParams;

fn luminance(c: vec3<f32>) -> f32 {
  return dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
}

// Inputs made at another size are read at the nearest texel inside them.
fn load_at(t: texture_2d<f32>, p: vec2<i32>) -> vec4<f32> {
  let last = vec2<i32>(textureDimensions(t)) - vec2<i32>(1);
  return textureLoad(t, clamp(p, vec2<i32>(0), last), 0);
}

// NaN (tested on the bits: comparisons may be folded away) or beyond +-1e9.
fn is_bad(x: f32) -> bool {
  return (bitcast<u32>(x) & 0x7fffffffu) > 0x7f800000u || abs(x) > 1e9;
}

@compute @workgroup_size(8, 8, 1)
fn cs_gi_composite(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(baseline_lighting);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  let base = textureLoad(baseline_lighting, p, 0);
  let diffuse_base = load_at(diffuse_base_texture, p).rgb;
  let spec_base = load_at(spec_base_texture, p).rgb;
  let emissive = vec3<f32>(0.0);

  let ao = clamp(load_at(ao_texture, p).r, 0.0, 1.0);
  let ao_w = clamp(gi_params.ao_weight, 0.0, 1.0);
  var effective_ao = 1.0;
  if (gi_params.ao_enable != 0u) {
    effective_ao = mix(1.0, ao, ao_w);
  }
  let diffuse_ao = diffuse_base * effective_ao;

  var ssgi = vec3<f32>(0.0);
  if (gi_params.ssgi_enable != 0u) {
    ssgi = load_at(ssgi_texture, p).rgb * clamp(gi_params.ssgi_weight, 0.0, 1.0);
  }
  let cap = max(gi_params.energy_cap, 1.0);
  let y_after_ao = luminance(diffuse_ao + spec_base + emissive);
  let y_baseline = luminance(diffuse_base + spec_base + emissive);
  let budget = max(cap * y_baseline - y_after_ao, 0.0);
  let y_extra = luminance(ssgi);
  var scale = 1.0;
  if (y_extra > 1e-4) {
    scale = clamp(budget / y_extra, 0.0, 1.0);
  }
  let diffuse_gi = diffuse_ao + ssgi * scale;

  let s = load_at(ssr_texture, p);
  let roughness = clamp(load_at(normal_texture, p).w, 0.0, 1.0);
  let m = load_at(material_texture, p);
  let metallic = clamp(m.a, 0.0, 1.0);
  let f0 = mix(vec3<f32>(0.04), m.rgb, metallic);
  // Schlick with the cosine taken as 1 leaves F0 itself.
  let k_fresnel = clamp((f0.r + f0.g + f0.b) / 3.0, 0.02, 0.98);
  let k_rough = pow(max(1.0 - roughness, 0.0), 2.0);
  let hit = select(0.0, 1.0, s.a > 0.0);
  let toggle = select(0.0, 1.0, gi_params.ssr_enable != 0u);
  let k_ssr = clamp(hit * toggle * clamp(gi_params.ssr_weight, 0.0, 1.0) * k_fresnel * k_rough, 0.0, 1.0);
  let spec_final = mix(spec_base, s.rgb, k_ssr);

  // Checked before the clamp, which would hide a NaN channel as 0.
  let sum = diffuse_gi + spec_final + emissive;
  var l = max(sum, vec3<f32>(0.0));
  if (is_bad(sum.r) || is_bad(sum.g) || is_bad(sum.b)) {
    l = vec3<f32>(0.0);
  }
  textureStore(output_lighting, p, vec4<f32>(l, base.a));
}
