// Temporal AO resolve without reprojection: the history, clamped to the
// current 3x3 neighbourhood, blended with the current value.

struct TemporalParams {
  temporal_alpha: f32,
  _pad: vec3<f32>,
}

@group(0) @binding(0) var current_ao: texture_2d<f32>;
@group(0) @binding(1) var history_ao: texture_2d<f32>;
@group(0) @binding(2) var resolved_ao: texture_storage_2d<r32float, write>;
@group(0) @binding(3) var<uniform> params: TemporalParams;

@compute @workgroup_size(8, 8, 1)
fn cs_resolve_temporal(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = vec2<i32>(textureDimensions(current_ao, 0));
  let p = vec2<i32>(gid.xy);
  if (p.x >= dims.x || p.y >= dims.y) {
    return;
  }
  let current = textureLoad(current_ao, p, 0).r;
  let history = textureLoad(history_ao, p, 0).r;
  var lo = 1.0;
  var hi = 0.0;
  for (var dy = -1; dy <= 1; dy = dy + 1) {
    for (var dx = -1; dx <= 1; dx = dx + 1) {
      let q = p + vec2<i32>(dx, dy);
      if (q.x < 0 || q.y < 0 || q.x >= dims.x || q.y >= dims.y) {
        continue;
      }
      let v = textureLoad(current_ao, q, 0).r;
      lo = min(lo, v);
      hi = max(hi, v);
    }
  }
  let result = mix(current, clamp(history, lo, hi), params.temporal_alpha);
  textureStore(resolved_ao, p, vec4<f32>(result, 0.0, 0.0, 0.0));
}
