// Split-sum BRDF table: (A, B) over N.V (x) and roughness (y)
// (after common.precompute.wgsl).

@group(0) @binding(0) var<uniform> params: PrefilterUniforms;
@group(0) @binding(1) var lut_out: texture_storage_2d<rgba16float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_brdf_lut(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.z > 0u || id.x >= params.brdf_size || id.y >= params.brdf_size) {
    return;
  }
  let size = f32(params.brdf_size);
  let uv = vec2<f32>((f32(id.x) + 0.5) / size, (f32(id.y) + 0.5) / size);
  let n_dot_v = clamp(uv.x, 0.0, 1.0);
  let r = clamp(uv.y, 0.0, 1.0);
  let v = vec3<f32>(sqrt(max(1.0 - n_dot_v * n_dot_v, 0.0)), 0.0, n_dot_v);
  let count = max(params.sample_count, 1u);
  var a = 0.0;
  var b = 0.0;
  for (var i = 0u; i < count; i = i + 1u) {
    let h = ggx_half_vector(hammersley(i, count), r);
    let l = normalize(2.0 * dot(v, h) * h - v);
    let n_dot_l = max(l.z, 0.0);
    let n_dot_h = max(h.z, 0.0);
    let v_dot_h = max(dot(v, h), 0.0);
    if (n_dot_l > 0.0) {
      let g = (2.0 * n_dot_h * n_dot_v) / max(v_dot_h, 1e-5);
      let g_vis = g / max(n_dot_l, 1e-5);
      let fc = pow(1.0 - v_dot_h, 5.0);
      a = a + (1.0 - fc) * g_vis;
      b = b + fc * g_vis;
    }
  }
  a = saturate(a / f32(count));
  b = saturate(b / f32(count));
  textureStore(lut_out, vec2<i32>(id.xy), vec4<f32>(a, b, 0.0, 0.0));
}
