// SSGI shade: the previous frame's colour at the hit, or the environment in
// the normal's direction times albedo where the ray missed.

@group(0) @binding(0) var tPrevColor: texture_2d<f32>;
@group(0) @binding(1) var sLinear: sampler;
@group(0) @binding(2) var tEnvDiffuse: texture_cube<f32>;
@group(0) @binding(3) var sEnv: sampler;
@group(0) @binding(4) var tHit: texture_2d<f32>;
@group(0) @binding(5) var outRadiance: texture_storage_2d<rgba16float, write>;
@group(0) @binding(6) var<storage, read> uSsgi: SsgiSettings;
@group(0) @binding(7) var<uniform> uCam: CameraParams;
@group(0) @binding(8) var tNormalFull: texture_2d<f32>;
@group(0) @binding(9) var tAlbedo: texture_2d<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_shade(@builtin(global_invocation_id) gid: vec3<u32>) {
  let size = textureDimensions(tHit, 0);
  if (gid.x >= size.x || gid.y >= size.y) {
    return;
  }
  var read_xy = gid.xy;
  if (uSsgi.use_half_res == 1u) {
    read_xy = read_xy * 2u;
  }
  let full = textureDimensions(tAlbedo, 0);
  let rp = vec2<i32>(min(read_xy, full - 1u));
  let hit = textureLoad(tHit, vec2<i32>(gid.xy), 0);
  let mask = select(0.0, 1.0, hit.w >= 0.5);
  let albedo = textureLoad(tAlbedo, rp, 0).rgb;
  let n = decode_normal(textureLoad(tNormalFull, rp, 0));
  let world_n = normalize((uCam.inv_view_matrix * vec4<f32>(n, 0.0)).xyz);
  let fallback = textureSampleLevel(tEnvDiffuse, sEnv, world_n, 0.0).rgb * albedo;
  if (uSsgi.num_steps == 0u) {
    textureStore(outRadiance, vec2<i32>(gid.xy), vec4<f32>(fallback, 1.0));
    return;
  }
  let prev = textureSampleLevel(tPrevColor, sLinear, clamp(hit.xy, vec2<f32>(0.0), vec2<f32>(1.0)), 0.0).rgb;
  textureStore(outRadiance, vec2<i32>(gid.xy), vec4<f32>(mix(fallback, prev, mask) * uSsgi.intensity, 1.0));
}
