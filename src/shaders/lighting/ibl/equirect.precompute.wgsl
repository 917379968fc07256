// Equirectangular environment image to the six faces of the environment cube
// (after common.precompute.wgsl).

@group(0) @binding(0) var<uniform> params: PrefilterUniforms;
@group(0) @binding(1) var equirect: texture_2d<f32>;
@group(0) @binding(2) var equirect_sampler: sampler;
@group(0) @binding(3) var cube_out: texture_storage_2d_array<rgba16float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_equirect_to_cubemap(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.z >= params.face_count || id.x >= params.env_size || id.y >= params.env_size) {
    return;
  }
  let d = texel_direction(id, params.env_size);
  let u = fract(atan2(d.z, d.x) / TWO_PI + 0.5);
  let v = clamp(acos(clamp(d.y, -1.0, 1.0)) / PI, 0.0, 1.0);
  let color = textureSampleLevel(equirect, equirect_sampler, vec2<f32>(u, v), 0.0);
  textureStore(cube_out, vec2<i32>(id.xy), i32(id.z), color);
}
