// Debug pattern: one triangle covering the target; red and green count the
// pixel's x and y modulo 256, blue is fixed at 64/255, alpha 1 (linear
// values, encoded by an sRGB target).

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 3>(
        vec2<f32>(-1.0, -1.0),
        vec2<f32>(-1.0, 3.0),
        vec2<f32>(3.0, -1.0),
    );
    return vec4<f32>(corners[index], 0.0, 1.0);
}

@fragment
fn fs_main(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let x = u32(position.x);
    let y = u32(position.y);
    return vec4<f32>(f32(x & 255u) / 255.0, f32(y & 255u) / 255.0, 64.0 / 255.0, 1.0);
}
