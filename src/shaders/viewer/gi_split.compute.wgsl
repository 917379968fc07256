// The lit output split into a diffuse and a specular part by the G-buffer's
// metallic value: spec = lit * metallic * 0.3, diff = lit - spec.

@group(0) @binding(0) var lit_tex: texture_2d<f32>;
@group(0) @binding(1) var normal_tex: texture_2d<f32>;  // bound, not read
@group(0) @binding(2) var material_tex: texture_2d<f32>;
@group(0) @binding(3) var diff_tex: texture_storage_2d<rgba16float, write>;
@group(0) @binding(4) var spec_tex: texture_storage_2d<rgba16float, write>;

// The G-buffer, when made at another size, is read at the nearest texel.
fn load_at(t: texture_2d<f32>, p: vec2<i32>) -> vec4<f32> {
  let last = vec2<i32>(textureDimensions(t)) - vec2<i32>(1);
  return textureLoad(t, clamp(p, vec2<i32>(0), last), 0);
}

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(lit_tex);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  let lit = textureLoad(lit_tex, p, 0).rgb;
  let metallic = load_at(material_tex, p).a;
  let spec = lit * metallic * 0.3;
  let diff = lit - spec;
  textureStore(diff_tex, p, vec4<f32>(diff, 1.0));
  textureStore(spec_tex, p, vec4<f32>(spec, 1.0));
}
