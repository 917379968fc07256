// SSR environment fallback: hits pass through with alpha 1; misses take the
// environment cube in the reflected direction (at least 2/255) with alpha 0.

@group(0) @binding(0) var ssr_spec: texture_2d<f32>;
@group(0) @binding(1) var hit_texture: texture_2d<f32>;
@group(0) @binding(2) var depth_texture: texture_2d<f32>;
@group(0) @binding(3) var normal_texture: texture_2d<f32>;
@group(0) @binding(4) var env_cube: texture_cube<f32>;
@group(0) @binding(5) var env_sampler: sampler;
@group(0) @binding(6) var final_ssr: texture_storage_2d<rgba16float, write>;
@group(0) @binding(7) var<uniform> settings: SsrSettings;
@group(0) @binding(8) var<uniform> camera: CameraParams;
@group(0) @binding(9) var<storage, read_write> counters: SsrCounters;

@compute @workgroup_size(8, 8, 1)
fn cs_fallback(@builtin(global_invocation_id) gid: vec3<u32>) {
  let size = textureDimensions(hit_texture, 0);
  if (gid.x >= size.x || gid.y >= size.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  let hit = textureLoad(hit_texture, p, 0);
  if (hit.w >= 0.5) {
    textureStore(final_ssr, p, vec4<f32>(textureLoad(ssr_spec, p, 0).rgb, 1.0));
    return;
  }
  let uv = (vec2<f32>(gid.xy) + 0.5) * settings.inv_resolution;
  let depth = textureLoad(depth_texture, p, 0).r;
  let nsample = textureLoad(normal_texture, p, 0);
  let roughness = clamp(nsample.a, 0.0, 1.0);
  var view_dir: vec3<f32>;
  var n: vec3<f32>;
  if (depth <= 0.0) {
    let unit = view_position_with(camera.proj_matrix, uv, 1.0);
    view_dir = normalize(vec3<f32>(unit.xy, -1.0));
    n = -view_dir;
  } else {
    n = decode_normal(nsample);
    view_dir = normalize(-view_position_with(camera.proj_matrix, uv, depth));
  }
  let r_view = normalize(reflect(-view_dir, n));
  let r_world = normalize((camera.inv_view_matrix * vec4<f32>(r_view, 0.0)).xyz);
  let levels = f32(textureNumLevels(env_cube));
  let level = roughness * max(levels - 1.0, 0.0);
  let env = textureSampleLevel(env_cube, env_sampler, r_world, level).rgb;
  textureStore(final_ssr, p, vec4<f32>(max(env * settings.intensity, vec3<f32>(2.0 / 255.0)), 0.0));
  atomicAdd(&counters.miss_ibl_samples, 1u);
}
