// Composition of transparency over a background: either the dual-source
// result or the weighted-blended accumulation targets, then tone mapping.
#include "../vector/resolve_vertex.chunk.wgsl"

struct DualSourceComposeUniforms {
  use_dual_source: u32,
  tone_mapping_mode: u32,
  exposure: f32,
  gamma: f32,
}

@group(0) @binding(0) var<uniform> uniforms: DualSourceComposeUniforms;
@group(0) @binding(1) var dual_source_color: texture_2d<f32>;
@group(0) @binding(2) var wboit_color_accum: texture_2d<f32>;
@group(0) @binding(3) var wboit_reveal_accum: texture_2d<f32>;
@group(0) @binding(4) var background_color: texture_2d<f32>;
@group(0) @binding(5) var tex_sampler: sampler;

fn tone_map(rgb_in: vec3<f32>) -> vec3<f32> {
  var rgb = rgb_in * exp2(uniforms.exposure);
  switch uniforms.tone_mapping_mode {
    case 1u: {
      rgb = rgb / (1.0 + rgb);
    }
    case 2u: {
      rgb = clamp(rgb * (2.51 * rgb + 0.03) / (rgb * (2.43 * rgb + 0.59) + 0.14), vec3<f32>(0.0), vec3<f32>(1.0));
    }
    default: {
      rgb = clamp(rgb, vec3<f32>(0.0), vec3<f32>(1.0));
    }
  }
  return pow(rgb, vec3<f32>(1.0 / uniforms.gamma));
}

fn composed(uv: vec2<f32>) -> vec4<f32> {
  let bg = textureSample(background_color, tex_sampler, uv);
  let d = textureSample(dual_source_color, tex_sampler, uv);
  let c = textureSample(wboit_color_accum, tex_sampler, uv);
  let r = textureSample(wboit_reveal_accum, tex_sampler, uv).r;
  if (uniforms.use_dual_source != 0u) {
    return vec4<f32>(d.rgb + bg.rgb * (1.0 - d.a), d.a + bg.a * (1.0 - d.a));
  }
  var t = vec3<f32>(0.0);
  if (c.a > 1e-5) {
    t = c.rgb / c.a;
  }
  let ta = 1.0 - r;
  return vec4<f32>(t * ta + bg.rgb * (1.0 - ta), ta + bg.a * (1.0 - ta));
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  let c = composed(in.uv);
  return vec4<f32>(tone_map(c.rgb), c.a);
}

// The accumulation targets side by side: colour, coverage and revealage.
@fragment
fn fs_debug(in: VertexOut) -> @location(0) vec4<f32> {
  let c = textureSample(wboit_color_accum, tex_sampler, in.uv);
  let r = textureSample(wboit_reveal_accum, tex_sampler, in.uv).r;
  let d = textureSample(dual_source_color, tex_sampler, in.uv);
  return vec4<f32>(c.a, 1.0 - r, d.a, 1.0);
}

// As fs_main, but falls back to the accumulation targets where the
// dual-source result has no coverage.
@fragment
fn fs_adaptive(in: VertexOut) -> @location(0) vec4<f32> {
  let bg = textureSample(background_color, tex_sampler, in.uv);
  let d = textureSample(dual_source_color, tex_sampler, in.uv);
  let c = textureSample(wboit_color_accum, tex_sampler, in.uv);
  let r = textureSample(wboit_reveal_accum, tex_sampler, in.uv).r;
  var out = vec4<f32>(d.rgb + bg.rgb * (1.0 - d.a), d.a + bg.a * (1.0 - d.a));
  if (d.a <= 1e-5 && c.a > 1e-5) {
    let ta = 1.0 - r;
    out = vec4<f32>(c.rgb / c.a * ta + bg.rgb * (1.0 - ta), ta + bg.a * (1.0 - ta));
  }
  return vec4<f32>(tone_map(out.rgb), out.a);
}
