// Progressive accumulation: copies the current sample into the accumulation
// target. Built with the renderer; no frame step dispatches it.

struct AccumulationParams {
    sample_index: u32,
    total_samples: u32,
    width: u32,
    height: u32,
};

@group(0) @binding(0) var<storage, read> params: AccumulationParams;
@group(0) @binding(1) var current_sample: texture_2d<f32>;
@group(0) @binding(2) var accumulation: texture_storage_2d<rgba32float, write>;

@compute @workgroup_size(8, 8)
fn accumulate(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= params.width || id.y >= params.height) {
        return;
    }
    let value = textureLoad(current_sample, vec2<u32>(id.xy), 0);
    textureStore(accumulation, vec2<u32>(id.xy), value);
}

@compute @workgroup_size(8, 8)
fn finalize(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= params.width || id.y >= params.height) {
        return;
    }
}
