// Lens effects over a finished image: radial distortion, chromatic
// aberration and a vignette; alpha is always 1.

struct Uniforms {
  screen_dims: vec4<f32>,
  lens_params: vec4<f32>,   // distortion, chromatic aberration, vignette strength, vignette radius
  lens_params2: vec4<f32>,  // vignette softness
};

@group(0) @binding(0) var input_tex: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var<uniform> u: Uniforms;

fn tap(p: vec2<f32>) -> vec4<f32> {
  return textureSampleLevel(input_tex, samp, clamp(p, vec2<f32>(0.001), vec2<f32>(0.999)), 0.0);
}

@fragment
fn fs_main(in: FullscreenOut) -> @location(0) vec4<f32> {
  let k = u.lens_params.x;
  let a = u.lens_params.y;
  let s = u.lens_params.z;
  let r = u.lens_params.w;
  let f = u.lens_params2.x;
  var uv = in.uv;
  if (abs(k) > 0.001) {
    let c = in.uv - 0.5;
    uv = c * (1.0 + k * dot(c, c)) + 0.5;
  }
  var colour: vec3<f32>;
  if (a > 0.001) {
    let c = uv - 0.5;
    colour = vec3<f32>(tap(c * (1.0 + a) + 0.5).r, tap(uv).g, tap(c * (1.0 - a) + 0.5).b);
  } else {
    colour = tap(uv).rgb;
  }
  if (s > 0.001) {
    let d = length(in.uv - 0.5);
    let v = 1.0 - smoothstep(r - f, r + f, 2.0 * d);
    colour = colour * mix(1.0, v, s);
  }
  return vec4<f32>(colour, 1.0);
}
