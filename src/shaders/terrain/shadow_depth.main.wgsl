#include "bilinear_height.wgsl"
// Light-space depth of the height field, drawn as a dense grid without
// vertex buffers; only depth is written.

struct ShadowPassUniforms {
    light_view_proj: mat4x4<f32>,
    terrain_params: vec4<f32>,  // span, relief (the height of t = 1), height min, height max
    grid_params: vec4<f32>,     // vertices per grid row
    height_curve: vec4<f32>,    // mode, strength, power
};

@group(0) @binding(0) var<storage, read> u_shadow: ShadowPassUniforms;
@group(0) @binding(1) var height_tex: texture_2d<f32>;
@group(0) @binding(2) var height_samp: sampler;

fn curve(t: f32) -> f32 {
    let mode = i32(u_shadow.height_curve.x + 0.5);
    let strength = clamp(u_shadow.height_curve.y, 0.0, 1.0);
    if (strength <= 0.0) {
        return t;
    }
    var c = t;
    if (mode == 1) {
        c = pow(t, max(u_shadow.height_curve.z, 0.01));
    } else if (mode == 2) {
        c = t * t * (3.0 - 2.0 * t);
    }
    return mix(t, c, strength);
}

@vertex
fn vs_shadow(@builtin(vertex_index) v: u32) -> @builtin(position) vec4<f32> {
    let g = u32(u_shadow.grid_params.x);
    let q = g - 1u;
    let triangle = v / 3u;
    let corner = v % 3u;
    let quad = triangle / 2u;
    let second = triangle % 2u;
    var first_offsets = array<vec2<u32>, 3>(vec2<u32>(0u, 0u), vec2<u32>(1u, 0u), vec2<u32>(0u, 1u));
    var second_offsets = array<vec2<u32>, 3>(vec2<u32>(1u, 0u), vec2<u32>(1u, 1u), vec2<u32>(0u, 1u));
    var offset = first_offsets[corner];
    if (second == 1u) {
        offset = second_offsets[corner];
    }
    let grid = vec2<u32>(quad % q, quad / q) + offset;
    let uv = vec2<f32>(grid) / f32(q);

    // Bilinear between texel centres, as the terrain shader reads its heights.
    let h = bilinear_height(height_tex, uv);
    let h_min = u_shadow.terrain_params.z;
    let h_max = u_shadow.terrain_params.w;
    let t = curve(clamp((h - h_min) / max(h_max - h_min, 0.000001), 0.0, 1.0));

    let s = u_shadow.terrain_params.x;
    let position = vec3<f32>((uv.x - 0.5) * s, (uv.y - 0.5) * s, t * u_shadow.terrain_params.y);
    return u_shadow.light_view_proj * vec4<f32>(position, 1.0);
}

@fragment
fn fs_shadow() {
}
