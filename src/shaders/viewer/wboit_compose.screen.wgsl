// Resolves the terrain viewer's weighted blended transparency targets over
// the frame: the resolved colour with coverage 1 - revealage, blended by that
// coverage. Follows vector/oit_resolve.chunk.wgsl.

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  let accum = textureSample(color_accumulation, tex_sampler, in.uv);
  let reveal = textureSample(reveal_accumulation, tex_sampler, in.uv).r;
  let epsilon = 1e-5;
  var color = vec3<f32>(0.0);
  if (accum.a > epsilon) {
    color = accum.rgb / accum.a;
  }
  return vec4<f32>(color, 1.0 - reveal);
}
