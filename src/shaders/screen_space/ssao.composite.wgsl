// Material colour darkened by the resolved AO; x of composite_params (0..1)
// sets how much of the AO applies.

@group(0) @binding(0) var color_input: texture_2d<f32>;
@group(0) @binding(1) var color_output: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(2) var ao_input: texture_2d<f32>;
@group(0) @binding(3) var<uniform> composite_params: vec4<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_ssao_composite(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = vec2<i32>(textureDimensions(color_input, 0));
  let p = vec2<i32>(gid.xy);
  if (p.x >= dims.x || p.y >= dims.y) {
    return;
  }
  let colour = textureLoad(color_input, p, 0);
  let ao = clamp(textureLoad(ao_input, p, 0).r, 0.0, 1.0);
  let m = composite_params.x;
  let factor = ao * m + (1.0 - m);
  textureStore(color_output, p, vec4<f32>(colour.rgb * factor, colour.a));
}
