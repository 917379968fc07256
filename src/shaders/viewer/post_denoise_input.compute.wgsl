// The main pass's colour-format image copied into the first Rgba16Float
// ping-pong texture of the denoiser (storage textures take no render output).

@group(0) @binding(0) var source_tex: texture_2d<f32>;
@group(0) @binding(1) var target_tex: texture_storage_2d<rgba16float, write>;

@compute @workgroup_size(8, 8)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let dims = vec2<u32>(textureDimensions(source_tex));
  if (id.x >= dims.x || id.y >= dims.y) {
    return;
  }
  textureStore(target_tex, vec2<i32>(id.xy), textureLoad(source_tex, vec2<i32>(id.xy), 0));
}
