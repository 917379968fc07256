// SSR temporal filter: a fixed moving average, 0.8 current + 0.2 history.

@group(0) @binding(0) var current_ssr: texture_2d<f32>;
@group(0) @binding(1) var history_ssr: texture_2d<f32>;
@group(0) @binding(2) var filtered_ssr: texture_storage_2d<rgba16float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_temporal(@builtin(global_invocation_id) gid: vec3<u32>) {
  let size = textureDimensions(current_ssr, 0);
  if (gid.x >= size.x || gid.y >= size.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  textureStore(filtered_ssr, p, mix(textureLoad(current_ssr, p, 0), textureLoad(history_ssr, p, 0), 0.2));
}
