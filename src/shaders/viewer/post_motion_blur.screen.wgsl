// The motion-blur accumulation (a sum of N sample images) divided by N.

struct Uniforms {
  screen_dims: vec4<f32>,
  sample_count: vec4<f32>,
};

@group(0) @binding(0) var accum_tex: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var<uniform> u: Uniforms;

@fragment
fn fs_resolve(in: FullscreenOut) -> @location(0) vec4<f32> {
  let a = textureSampleLevel(accum_tex, samp, in.uv, 0.0);
  return vec4<f32>(a.rgb / max(u.sample_count.x, 1.0), 1.0);
}
