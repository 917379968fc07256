// The red channel of level 0 at uv, bilinear between texel centres, so the
// result has no texel steps (for height maps no sampler can filter).
fn bilinear_height(tex: texture_2d<f32>, uv: vec2<f32>) -> f32 {
    let size = vec2<i32>(textureDimensions(tex, 0));
    let x = uv * vec2<f32>(size) - vec2<f32>(0.5);
    let cell = floor(x);
    let f = x - cell;
    let c = vec2<i32>(cell);
    let last = size - vec2<i32>(1);
    let h00 = textureLoad(tex, clamp(c, vec2<i32>(0), last), 0).r;
    let h10 = textureLoad(tex, clamp(c + vec2<i32>(1, 0), vec2<i32>(0), last), 0).r;
    let h01 = textureLoad(tex, clamp(c + vec2<i32>(0, 1), vec2<i32>(0), last), 0).r;
    let h11 = textureLoad(tex, clamp(c + vec2<i32>(1, 1), vec2<i32>(0), last), 0).r;
    return mix(mix(h00, h10, f.x), mix(h01, h11, f.x), f.y);
}
