// Edge-avoiding A-trous wavelet filter, one iteration per dispatch: a 5 x 5
// B3-spline kernel with taps `step_width` pixels apart, each weighted by
// colour and depth similarity to the centre. Taps outside the image are
// left out of both sums.

struct DenoiseUniforms {
  width: f32,
  height: f32,
  step_width: f32,
  sigma_color: f32,
  sigma_normal: f32,
  sigma_depth: f32,
  padding: vec2<f32>,
};

@group(0) @binding(0) var input_tex: texture_2d<f32>;
@group(0) @binding(1) var output_tex: texture_storage_2d<rgba16float, write>;
@group(0) @binding(2) var depth_tex: texture_depth_2d;
@group(0) @binding(3) var<uniform> uniforms: DenoiseUniforms;

const kernel = array<f32, 5>(0.0625, 0.25, 0.375, 0.25, 0.0625);

@compute @workgroup_size(8, 8)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let dims = vec2<i32>(i32(uniforms.width), i32(uniforms.height));
  let pixel = vec2<i32>(id.xy);
  if (pixel.x >= dims.x || pixel.y >= dims.y) {
    return;
  }
  let centre = textureLoad(input_tex, pixel, 0);
  let centre_depth = textureLoad(depth_tex, pixel, 0);
  let step = i32(uniforms.step_width);
  let sc = uniforms.sigma_color * uniforms.sigma_color + 1e-5;
  let sd = uniforms.sigma_depth * uniforms.sigma_depth + 1e-5;
  var sum = vec4<f32>(0.0);
  var weights = 0.0;
  for (var i = -2; i <= 2; i = i + 1) {
    for (var j = -2; j <= 2; j = j + 1) {
      let p = pixel + vec2<i32>(i, j) * step;
      if (p.x < 0 || p.y < 0 || p.x >= dims.x || p.y >= dims.y) {
        continue;
      }
      let colour = textureLoad(input_tex, p, 0);
      let dc = distance(centre.rgb, colour.rgb);
      let dd = abs(centre_depth - textureLoad(depth_tex, p, 0));
      let w = kernel[i + 2] * kernel[j + 2] * exp(-(dc * dc) / sc) * exp(-(dd * dd) / sd);
      sum = sum + colour * w;
      weights = weights + w;
    }
  }
  textureStore(output_tex, pixel, sum / max(weights, 1e-5));
}
