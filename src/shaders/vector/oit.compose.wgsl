// Resolve of the weighted blended transparency targets: average colour,
// Reinhard tone mapping, 1/2.2 gamma; alpha from the reveal product.
// Follows vector/oit_resolve.chunk.wgsl.

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  let accum = textureSample(color_accumulation, tex_sampler, in.uv);
  let reveal = textureSample(reveal_accumulation, tex_sampler, in.uv).r;
  var color = vec3<f32>(0.0);
  if (accum.a > 0.00001) {
    color = accum.rgb / accum.a;
  }
  let alpha = 1.0 - reveal;
  color = color / (1.0 + color);
  color = pow(color, vec3<f32>(1.0 / 2.2));
  return vec4<f32>(color, alpha);
}
