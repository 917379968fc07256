// Resolve of the weighted blended transparency targets: the weighted average
// colour premultiplied by the covered share 1 - revealage, blended one /
// one minus source alpha over the target. Linear colour; the target's own
// sRGB encoding is the only one. Follows vector/oit_resolve.chunk.wgsl.

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  let accum = textureSample(color_accumulation, tex_sampler, in.uv);
  let reveal = textureSample(reveal_accumulation, tex_sampler, in.uv).r;
  var color = vec3<f32>(0.0);
  if (accum.a > 0.00001) {
    color = accum.rgb / accum.a;
  }
  let alpha = clamp(1.0 - reveal, 0.0, 1.0);
  return vec4<f32>(color * alpha, alpha);
}
