// SSGI edge-aware upsample to full resolution: a 3 x 3 bilateral gather of
// bilinear samples weighted by depth and normal similarity.

@group(0) @binding(0) var tHalf: texture_2d<f32>;
@group(0) @binding(1) var outFull: texture_storage_2d<rgba16float, write>;
@group(0) @binding(2) var sLinear: sampler;
@group(0) @binding(3) var tDepthFull: texture_2d<f32>;
@group(0) @binding(4) var tNormalFull: texture_2d<f32>;
@group(0) @binding(5) var<storage, read> uSsgi: SsgiSettings;

@compute @workgroup_size(8, 8, 1)
fn cs_edge_aware_upsample(@builtin(global_invocation_id) gid: vec3<u32>) {
  let size = textureDimensions(outFull);
  if (gid.x >= size.x || gid.y >= size.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  let half_uv = clamp((vec2<f32>(gid.xy) + 0.5) / vec2<f32>(size), vec2<f32>(0.0), vec2<f32>(1.0));
  if (uSsgi.use_edge_aware == 0u) {
    textureStore(outFull, p, vec4<f32>(textureSampleLevel(tHalf, sLinear, half_uv, 0.0).rgb, 1.0));
    return;
  }
  let full_last = vec2<i32>(textureDimensions(tDepthFull, 0)) - 1;
  let dc = textureLoad(tDepthFull, p, 0).r;
  let nc = decode_normal(textureLoad(tNormalFull, p, 0));
  let sigma_d = max(uSsgi.upsample_depth_sigma, 1e-4);
  let sigma_n = max(uSsgi.upsample_normal_sigma, 1e-4);
  let half_size = vec2<f32>(textureDimensions(tHalf, 0));
  var sum = vec3<f32>(0.0);
  var weight_sum = 0.0;
  for (var j = -1; j <= 1; j = j + 1) {
    for (var i = -1; i <= 1; i = i + 1) {
      let off = vec2<f32>(f32(i), f32(j));
      let colour = textureSampleLevel(tHalf, sLinear, clamp(half_uv + off / half_size, vec2<f32>(0.0),
                                                          vec2<f32>(1.0)), 0.0).rgb;
      let q = clamp(p + vec2<i32>(i, j), vec2<i32>(0), full_last);
      let d = textureLoad(tDepthFull, q, 0).r;
      let n = decode_normal(textureLoad(tNormalFull, q, 0));
      let w = exp(-f32(i * i + j * j) * 0.5) * exp(-abs(d - dc) / sigma_d) * exp(-(1.0 - dot(n, nc)) / sigma_n);
      sum = sum + colour * w;
      weight_sum = weight_sum + w;
    }
  }
  textureStore(outFull, p, vec4<f32>(sum / max(weight_sum, 1e-4), 1.0));
}
