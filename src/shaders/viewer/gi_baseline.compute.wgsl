// The GI baseline: the lit output copied into a half-float target as loaded.

@group(0) @binding(0) var lit_tex: texture_2d<f32>;
@group(0) @binding(1) var hdr_tex: texture_storage_2d<rgba16float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(lit_tex);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  textureStore(hdr_tex, p, textureLoad(lit_tex, p, 0));
}
