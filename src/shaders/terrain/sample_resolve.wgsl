// Averages the samples of a frame drawn one sample per layer: layer i holds
// the whole frame drawn with the pixel centres moved to sample position i.
// One triangle covers the target; every pixel reads its own texel.

@group(0) @binding(0) var colour_layers: texture_2d_array<f32>;
@group(0) @binding(1) var albedo_layers: texture_2d_array<f32>;
@group(0) @binding(2) var normal_layers: texture_2d_array<f32>;
@group(0) @binding(3) var depth_layers: texture_2d_array<f32>;

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> @builtin(position) vec4<f32> {
    let uv = vec2<f32>(f32((vertex_index << 1u) & 2u), f32(vertex_index & 2u));
    return vec4<f32>(uv * 2.0 - vec2<f32>(1.0), 0.0, 1.0);
}

fn mean(layers: texture_2d_array<f32>, p: vec2<i32>) -> vec4<f32> {
    let n = textureNumLayers(layers);
    var sum = vec4<f32>(0.0);
    for (var i = 0u; i < n; i += 1u) {
        sum += textureLoad(layers, p, i32(i), 0);
    }
    return sum / f32(n);
}

@fragment
fn fs_colour(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    return mean(colour_layers, vec2<i32>(position.xy));
}

struct AovOutput {
    @location(0) colour: vec4<f32>,
    @location(1) albedo: vec4<f32>,
    @location(2) normal: vec4<f32>,
    @location(3) depth: vec4<f32>,
};

@fragment
fn fs_colour_aov(@builtin(position) position: vec4<f32>) -> AovOutput {
    let p = vec2<i32>(position.xy);
    var out: AovOutput;
    out.colour = mean(colour_layers, p);
    out.albedo = mean(albedo_layers, p);
    out.normal = mean(normal_layers, p);
    out.depth = mean(depth_layers, p);
    return out;
}
