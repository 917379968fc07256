// SSGI temporal accumulation: history clamped in luminance to the current
// 3 x 3 neighbourhood, blended with a weight that favours stable surfaces.

@group(0) @binding(0) var tCurrent: texture_2d<f32>;
@group(0) @binding(1) var tHistory: texture_2d<f32>;
@group(0) @binding(2) var outFiltered: texture_storage_2d<rgba16float, write>;
@group(0) @binding(3) var<storage, read> uSsgi: SsgiSettings;
@group(0) @binding(4) var tDepthFull: texture_2d<f32>;
@group(0) @binding(5) var tNormalFull: texture_2d<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_resolve_temporal(@builtin(global_invocation_id) gid: vec3<u32>) {
  let size = textureDimensions(tCurrent, 0);
  if (gid.x >= size.x || gid.y >= size.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  let cur = textureLoad(tCurrent, p, 0).rgb;
  if (uSsgi.temporal_enabled == 0u || uSsgi.temporal_alpha <= 0.0) {
    textureStore(outFiltered, p, vec4<f32>(cur, 1.0));
    return;
  }
  let full = vec2<f32>(textureDimensions(tDepthFull, 0));
  let uv = (vec2<f32>(gid.xy) + 0.5) / vec2<f32>(size);
  let fp = vec2<i32>(clamp(uv * full, vec2<f32>(0.0), full - 1.0));
  let depth = textureLoad(tDepthFull, fp, 0).r;
  let normal = decode_normal(textureLoad(tNormalFull, fp, 0));

  var lo_c = cur;
  var hi_c = cur;
  let last = vec2<i32>(size) - 1;
  for (var j = -1; j <= 1; j = j + 1) {
    for (var i = -1; i <= 1; i = i + 1) {
      let c = textureLoad(tCurrent, clamp(p + vec2<i32>(i, j), vec2<i32>(0), last), 0).rgb;
      lo_c = min(lo_c, c);
      hi_c = max(hi_c, c);
    }
  }
  let lo = luminance(lo_c);
  let hi = luminance(hi_c);
  var history = textureLoad(tHistory, p, 0).rgb;
  let l = luminance(history);
  if (l > 1e-4) {
    history = history * clamp(l, lo, hi) / l;
  } else {
    history = cur;
  }
  let stability = clamp(0.5 + 0.5 * abs(normal.z), 0.0, 1.0) * clamp(depth * 0.25 + 0.5, 0.0, 1.0);
  let a = clamp(uSsgi.temporal_alpha, 0.0, 1.0) * stability;
  textureStore(outFiltered, p, vec4<f32>(mix(history, cur, a), 1.0));
}
