// Screen-space text: instanced rectangles in target pixels sampling a signed
// distance field atlas (red channel, or the median of red, green and blue).

struct TextOverlayUniforms {
  resolution : vec2<f32>,
  alpha : f32,
  enabled : f32,
  channels : f32,
  smoothing : f32,
};

@group(0) @binding(0) var<uniform> U : TextOverlayUniforms;
@group(0) @binding(1) var atlas_tex : texture_2d<f32>;
@group(0) @binding(2) var atlas_samp : sampler;

struct VsOut {
  @builtin(position) position : vec4<f32>,
  @location(0) uv : vec2<f32>,
  @location(1) color : vec4<f32>,
};

@vertex
fn vs_main(@location(0) quad_pos : vec2<f32>,
           @location(1) rect_min : vec2<f32>,
           @location(2) rect_max : vec2<f32>,
           @location(3) uv_min : vec2<f32>,
           @location(4) uv_max : vec2<f32>,
           @location(5) color : vec4<f32>) -> VsOut {
  let pos_px = mix(rect_min, rect_max, quad_pos);
  var out : VsOut;
  out.position = vec4<f32>(pos_px.x / U.resolution.x * 2.0 - 1.0, 1.0 - pos_px.y / U.resolution.y * 2.0, 0.0, 1.0);
  out.uv = mix(uv_min, uv_max, quad_pos);
  out.color = color;
  return out;
}

fn median3(x : f32, y : f32, z : f32) -> f32 {
  return max(min(x, y), min(max(x, y), z));
}

@fragment
fn fs_main(in : VsOut) -> @location(0) vec4<f32> {
  if (U.enabled < 0.5) {
    discard;
  }
  let s = textureSample(atlas_tex, atlas_samp, in.uv);
  var sdf = s.r - 0.5;
  if (U.channels >= 2.5) {
    sdf = median3(s.r, s.g, s.b) - 0.5;
  }
  let w = fwidth(sdf) * U.smoothing;
  let coverage = clamp(sdf / max(1e-6, w) + 0.5, 0.0, 1.0);
  return vec4<f32>(in.color.rgb, clamp(coverage * in.color.a * U.alpha, 0.0, 1.0));
}
