// Moments of cascaded depth maps, one layer per cascade: VSM (d, d^2, 0, 0),
// EVSM (p, p^2, q, q^2) with p = exp(c+ d), q = -exp(-c- d), MSM (d, d^2, d^3, d^4).

struct MomentGenParams {
    technique: u32,
    cascade_count: u32,
    evsm_positive_exp: f32,
    evsm_negative_exp: f32,
    shadow_map_size: u32,
    _padding: vec3<u32>,
};

@group(0) @binding(0) var depth_texture: texture_depth_2d_array;
@group(0) @binding(1) var moment_texture: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(2) var<storage, read> params: MomentGenParams;

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= params.shadow_map_size || id.y >= params.shadow_map_size || id.z >= params.cascade_count) {
        return;
    }
    let d = textureLoad(depth_texture, vec2<u32>(id.xy), id.z, 0);
    var moments = vec4<f32>(d, d * d, 0.0, 0.0);
    if (params.technique == 4u) {
        let p = exp(params.evsm_positive_exp * d);
        let q = -exp(-params.evsm_negative_exp * d);
        moments = vec4<f32>(p, p * p, q, q * q);
    } else if (params.technique == 5u) {
        moments = vec4<f32>(d, d * d, d * d * d, d * d * d * d);
    }
    textureStore(moment_texture, vec2<u32>(id.xy), id.z, moments);
}
