// One motion-blur sample, added to the accumulation target by the
// pipeline's One + One blending.

@group(0) @binding(0) var input_tex: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;

@fragment
fn fs_main(in: FullscreenOut) -> @location(0) vec4<f32> {
  return textureSampleLevel(input_tex, samp, in.uv, 0.0);
}
