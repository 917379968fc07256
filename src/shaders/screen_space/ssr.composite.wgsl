// SSR composite: base colour plus the filtered reflection, tone mapped and
// gamma corrected into the 8-bit display image.

struct CompositeParams {
  boost: f32,
  exposure: f32,
  gamma: f32,
  weight_floor: f32,
  tone_white: f32,
  tone_bias: f32,
  reinhard_k: f32,
  _pad0: f32,
}

@group(0) @binding(0) var base_color: texture_2d<f32>;
@group(0) @binding(1) var ssr_final: texture_2d<f32>;
@group(0) @binding(2) var<uniform> params: CompositeParams;
@group(0) @binding(3) var composite_out: texture_storage_2d<rgba8unorm, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_ssr_composite(@builtin(global_invocation_id) gid: vec3<u32>) {
  let size = textureDimensions(base_color, 0);
  if (gid.x >= size.x || gid.y >= size.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  let base = textureLoad(base_color, p, 0).rgb;
  let spec = textureLoad(ssr_final, p, 0);
  if (spec.a <= 0.0) {
    textureStore(composite_out, p, vec4<f32>(clamp(base, vec3<f32>(0.0), vec3<f32>(1.0)), 1.0));
    return;
  }
  let weight = max(spec.a, params.weight_floor);
  let combined = base + spec.rgb * (params.boost * weight);
  let s = combined * params.exposure;
  let tone = s * (params.reinhard_k * s + 1.0) / (s + params.tone_white);
  let corrected = pow(tone, vec3<f32>(1.0 / max(params.gamma, 0.001)));
  textureStore(composite_out, p, vec4<f32>(clamp(corrected, vec3<f32>(0.0), vec3<f32>(1.0)), 1.0));
}
