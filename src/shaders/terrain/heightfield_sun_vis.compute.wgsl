#include "bilinear_height.wgsl"
// Sun visibility of the height field: jittered marches towards the sun that
// look for terrain above the sun ray.

struct SunVisUniforms {
    params0: vec4<f32>,  // samples, steps, maximum distance, softness
    params1: vec4<f32>,  // spacing x, spacing y, height scale, height offset
    params2: vec4<f32>,  // output width, output height, height-map width, height-map height
    params3: vec4<f32>,  // towards the sun (second component vertical), bias
};

@group(0) @binding(0) var<storage, read> u: SunVisUniforms;
@group(0) @binding(1) var height_tex: texture_2d<f32>;
@group(0) @binding(2) var height_samp: sampler;
@group(0) @binding(3) var out_tex: texture_storage_2d<r32float, write>;

fn height_at(uv: vec2<f32>) -> f32 {
    return bilinear_height(height_tex, uv) * u.params1.z + u.params1.w;
}

fn outside(p: vec2<f32>) -> bool {
    return p.x < 0.0 || p.y < 0.0 || p.x > 1.0 || p.y > 1.0;
}

fn visibility(uv: vec2<f32>) -> f32 {
    let sun = u.params3.xyz;
    let horizontal = vec2<f32>(sun.x, sun.z);
    let h_len = length(horizontal);
    if (h_len < 0.001) {
        return 1.0;
    }
    let march = horizontal / h_len;
    let tan_elevation = sun.y / h_len;
    let extent = u.params1.xy * u.params2.zw;
    let uv_step = u.params0.z / max(extent.x, extent.y) / u.params0.y;
    let samples = max(i32(u.params0.x), 1);
    let steps = i32(u.params0.y);
    let softness = u.params0.w;
    let bias = u.params3.w;
    let c = height_at(uv);
    var sum = 0.0;
    for (var s = 0; s < samples; s++) {
        let jitter = (f32(s) - f32(samples - 1) * 0.5) * 0.1;
        let ray = normalize(march + vec2<f32>(jitter, -jitter));
        var vis = 1.0;
        var occlusion = 0.0;
        for (var t = 1; t <= steps; t++) {
            let p = uv + ray * uv_step * f32(t);
            if (outside(p)) {
                break;
            }
            let distance = length((p - uv) * extent);
            let difference = height_at(p) - (c + bias + distance * tan_elevation);
            if (difference > 0.0) {
                if (softness > 0.0) {
                    occlusion = max(occlusion, smoothstep(0.0, softness, difference));
                } else {
                    vis = 0.0;
                    break;
                }
            }
        }
        if (softness > 0.0) {
            vis = 1.0 - occlusion;
        }
        sum += vis;
    }
    return sum / f32(samples);
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let out_size = vec2<u32>(u.params2.xy);
    if (id.x >= out_size.x || id.y >= out_size.y) {
        return;
    }
    let uv = (vec2<f32>(id.xy) + 0.5) / vec2<f32>(out_size);
    textureStore(out_tex, vec2<i32>(id.xy), vec4<f32>(visibility(uv), 0.0, 0.0, 1.0));
}
