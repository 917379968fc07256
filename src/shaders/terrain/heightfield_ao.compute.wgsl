#include "bilinear_height.wgsl"
// Horizon-based ambient occlusion of the height field: for each direction the
// steepest rise seen along a march, averaged as occlusion.

struct HeightAoUniforms {
    params0: vec4<f32>,  // directions, steps, maximum distance, strength
    params1: vec4<f32>,  // spacing x, spacing y, height scale, height offset
    params2: vec4<f32>,  // output width, output height, height-map width, height-map height
};

const PI: f32 = 3.14159265359;

@group(0) @binding(0) var<storage, read> u: HeightAoUniforms;
@group(0) @binding(1) var height_tex: texture_2d<f32>;
@group(0) @binding(2) var height_samp: sampler;
@group(0) @binding(3) var out_tex: texture_storage_2d<r32float, write>;

fn height_at(uv: vec2<f32>) -> f32 {
    return bilinear_height(height_tex, uv) * u.params1.z + u.params1.w;
}

fn outside(p: vec2<f32>) -> bool {
    return p.x < 0.0 || p.y < 0.0 || p.x > 1.0 || p.y > 1.0;
}

@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let out_size = vec2<u32>(u.params2.xy);
    if (id.x >= out_size.x || id.y >= out_size.y) {
        return;
    }
    let uv = (vec2<f32>(id.xy) + 0.5) / vec2<f32>(out_size);
    let extent = u.params1.xy * u.params2.zw;
    let uv_step = u.params0.z / max(extent.x, extent.y) / u.params0.y;
    let directions = max(i32(u.params0.x), 1);
    let steps = i32(u.params0.y);
    let c = height_at(uv);
    var sum = 0.0;
    for (var d = 0; d < directions; d++) {
        let angle = f32(d) / f32(directions) * 2.0 * PI;
        let dir = vec2<f32>(cos(angle), sin(angle));
        var highest = -999.0;
        for (var s = 1; s <= steps; s++) {
            let p = uv + dir * uv_step * f32(s);
            if (outside(p)) {
                break;
            }
            let distance = length((p - uv) * extent);
            if (distance > 0.001) {
                highest = max(highest, (height_at(p) - c) / distance);
            }
        }
        if (highest > -999.0) {
            sum += clamp(atan(highest) / (PI / 2.0), 0.0, 1.0);
        }
    }
    let ao = 1.0 - sum / f32(directions);
    textureStore(out_tex, vec2<i32>(id.xy), vec4<f32>(clamp(mix(1.0, ao, u.params0.w), 0.0, 1.0), 0.0, 0.0, 1.0));
}
