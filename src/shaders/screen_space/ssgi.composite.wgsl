// SSGI composite: material colour plus the indirect light times x of
// composite_params, clamped to [0, 10] before the 8-bit store.

@group(0) @binding(0) var material_input: texture_2d<f32>;
@group(0) @binding(1) var composite_output: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(2) var ssgi_input: texture_2d<f32>;
@group(0) @binding(3) var<uniform> composite_params: vec4<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_ssgi_composite(@builtin(global_invocation_id) gid: vec3<u32>) {
  let size = textureDimensions(material_input, 0);
  if (gid.x >= size.x || gid.y >= size.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  let material = textureLoad(material_input, p, 0);
  let gi = textureLoad(ssgi_input, p, 0).rgb;
  let colour = clamp(material.rgb + gi * composite_params.x, vec3<f32>(0.0), vec3<f32>(10.0));
  textureStore(composite_output, p, vec4<f32>(colour, material.a));
}
