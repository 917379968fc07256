// Half-resolution fog to full resolution: bilinear, or bilinear weighted by
// the similarity of the full-resolution linear depth.
struct UpsampleParams {
  sigma: f32,
  use_bilateral: u32,
  _pad: vec2<f32>,
};

@group(0) @binding(0) var src_tex: texture_2d<f32>;
@group(0) @binding(1) var src_samp: sampler;
@group(0) @binding(2) var dst_tex: texture_storage_2d<rgba16float, write>;
// R32Float linear depth, read by texel.
@group(0) @binding(3) var full_depth: texture_2d<f32>;
@group(0) @binding(5) var<uniform> params: UpsampleParams;

fn depth_at(uv: vec2<f32>) -> f32 {
  let dims = textureDimensions(full_depth);
  let q = min(vec2<u32>(clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)) * vec2<f32>(dims)), dims - 1u);
  return textureLoad(full_depth, q, 0).r;
}

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(dst_tex);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let uv = (vec2<f32>(gid.xy) + 0.5) / vec2<f32>(dims);
  if (params.use_bilateral == 0u) {
    textureStore(dst_tex, gid.xy, textureSampleLevel(src_tex, src_samp, uv, 0.0));
    return;
  }
  let d_ref = depth_at(uv);
  let ts = vec2<f32>(textureDimensions(src_tex));
  let base = uv * ts - 0.5;
  let i0 = floor(base);
  let f = fract(base);
  let sigma = max(params.sigma, 1e-6);
  let offsets = array<vec2<f32>, 4>(vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 0.0), vec2<f32>(0.0, 1.0), vec2<f32>(1.0, 1.0));
  let bilinear = array<f32, 4>((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);
  var sum = vec4<f32>(0.0);
  var weight = 0.0;
  for (var i = 0; i < 4; i = i + 1) {
    let uv_ab = (i0 + offsets[i] + 0.5) / ts;
    let w = bilinear[i] * exp(-abs(d_ref - depth_at(uv_ab)) / sigma);
    sum = sum + w * textureSampleLevel(src_tex, src_samp, uv_ab, 0.0);
    weight = weight + w;
  }
  textureStore(dst_tex, gid.xy, sum / max(weight, 1e-6));
}
