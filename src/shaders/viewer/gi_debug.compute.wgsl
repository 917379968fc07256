// GI debug view: AO in red, SSGI luminance in green, SSR luminance weighted
// by its hit alpha in blue (the last two over 0..4).

@group(0) @binding(0) var ao_tex: texture_2d<f32>;
@group(0) @binding(1) var ssgi_tex: texture_2d<f32>;
@group(0) @binding(2) var ssr_tex: texture_2d<f32>;
@group(0) @binding(3) var debug_out: texture_storage_2d<rgba16float, write>;

fn luminance(c: vec3<f32>) -> f32 {
  return dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
}

// Sources made at another size are read at the nearest texel inside them.
fn load_at(t: texture_2d<f32>, p: vec2<i32>) -> vec4<f32> {
  let last = vec2<i32>(textureDimensions(t)) - vec2<i32>(1);
  return textureLoad(t, clamp(p, vec2<i32>(0), last), 0);
}

@compute @workgroup_size(8, 8, 1)
fn cs_gi_debug(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(debug_out);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let c = vec2<i32>(gid.xy);
  let r = clamp(load_at(ao_tex, c).r, 0.0, 1.0);
  let g = clamp(luminance(load_at(ssgi_tex, c).rgb), 0.0, 4.0) / 4.0;
  let s = load_at(ssr_tex, c);
  let b = clamp(luminance(s.rgb) * s.a, 0.0, 4.0) / 4.0;
  textureStore(debug_out, c, vec4<f32>(r, g, b, 1.0));
}
