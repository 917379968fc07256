// Resolve of the weighted blended transparency targets: the weighted average
// colour premultiplied by the covered share 1 - revealage, blended one /
// one minus source alpha over the target. Linear colour; the target's own
// sRGB encoding is the only one. Follows vector/oit_resolve.chunk.wgsl.

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  // One output texel per target texel: read it directly, no filtering.
  let texel = vec2<i32>(in.clip_position.xy);
  let accum = textureLoad(color_accumulation, texel, 0);
  let reveal = textureLoad(reveal_accumulation, texel, 0).r;
  var color = vec3<f32>(0.0);
  if (accum.a > 0.00001) {
    color = accum.rgb / accum.a;
  }
  let alpha = clamp(1.0 - reveal, 0.0, 1.0);
  return vec4<f32>(color * alpha, alpha);
}
