@compute @workgroup_size(8, 8, 1)
fn cs_ssao(@builtin(global_invocation_id) gid: vec3<u32>) {
  let px = kernel_pixel(gid);
  if (!px.inside) {
    return;
  }
  var ao = 1.0;
  if (!px.empty) {
    ao = compute_ssao(px.p, px.P, px.n, px.dims);
  }
  textureStore(ao_out, vec2<i32>(px.p), vec4<f32>(ao, 0.0, 0.0, 0.0));
}
