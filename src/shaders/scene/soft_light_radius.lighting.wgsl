// Soft light radius: one radial light with an inner full-strength radius, a
// falloff curve to the outer radius and an extra smoothstep edge band; also
// a many-light variant and a soft-shadow variant.
// FullscreenOut and vs_main come from fullscreen.chunk.wgsl, joined in front.

struct SoftLightRadiusUniforms {
  light_position: vec3<f32>,
  light_intensity: f32,
  inner_radius: f32,
  outer_radius: f32,
  falloff_exponent: f32,
  edge_softness: f32,
  light_color: vec3<f32>,
  enabled: f32,
  falloff_mode: u32,
  shadow_softness: f32,
  _pad0: f32,
  _pad1: f32,
}

@group(0) @binding(0) var<uniform> uniforms: SoftLightRadiusUniforms;
@group(0) @binding(1) var depth_texture: texture_2d<f32>;
@group(0) @binding(2) var depth_sampler: sampler;
@group(1) @binding(0) var<storage, read> light_array: array<SoftLightRadiusUniforms>;
@group(2) @binding(0) var shadow_map: texture_2d<f32>;
@group(2) @binding(1) var shadow_sampler: sampler;

fn surface_point(uv: vec2<f32>) -> vec3<f32> {
  let depth = textureSample(depth_texture, depth_sampler, uv).r;
  return vec3<f32>((uv.x - 0.5) * 2.0 * 100.0, (uv.y - 0.5) * 2.0 * 100.0, depth * 100.0 - 50.0);
}

fn light_at(light: SoftLightRadiusUniforms, p: vec3<f32>) -> vec3<f32> {
  if (light.enabled < 0.5) {
    return vec3<f32>(0.0);
  }
  let d = distance(p, light.light_position);
  if (d >= light.outer_radius) {
    return vec3<f32>(0.0);
  }
  var falloff = 1.0;
  if (d > light.inner_radius) {
    let t = (d - light.inner_radius) / (light.outer_radius - light.inner_radius);
    switch light.falloff_mode {
      case 1u: {
        falloff = pow(1.0 - t, light.falloff_exponent);
      }
      case 2u: {
        falloff = 1.0 - t * t * t;
      }
      case 3u: {
        falloff = exp(-light.falloff_exponent * t);
      }
      default: {
        falloff = 1.0 - t;
      }
    }
  }
  if (light.edge_softness > 0.0) {
    let a = light.outer_radius + light.edge_softness;
    let b = light.inner_radius - light.edge_softness;
    let s = clamp((d - a) / (b - a), 0.0, 1.0);
    falloff = falloff * s * s * (3.0 - 2.0 * s);
  }
  return light.light_color * falloff * light.light_intensity;
}

@fragment
fn fs_main(in: FullscreenOut) -> @location(0) vec4<f32> {
  return vec4<f32>(light_at(uniforms, surface_point(in.uv)), 1.0);
}

@fragment
fn fs_multiple_lights(in: FullscreenOut) -> @location(0) vec4<f32> {
  let p = surface_point(in.uv);
  var sum = vec3<f32>(0.0);
  for (var i = 0u; i < arrayLength(&light_array); i = i + 1u) {
    sum = sum + light_at(light_array[i], p);
  }
  return vec4<f32>(sum, 1.0);
}

fn shadow_factor(p: vec3<f32>) -> f32 {
  let c = (p - uniforms.light_position) * 0.01 + 0.5;
  if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0) {
    return 1.0;
  }
  let o = uniforms.shadow_softness / 4.0;
  var count = 0.0;
  for (var y = 0; y < 4; y = y + 1) {
    for (var x = 0; x < 4; x = x + 1) {
      let uv = c.xy + vec2<f32>(f32(x - 2) * o, f32(y - 2) * o);
      if (textureSampleLevel(shadow_map, shadow_sampler, uv, 0.0).r > c.z - 0.001) {
        count = count + 1.0;
      }
    }
  }
  return count / 16.0;
}

@fragment
fn fs_soft_shadows(in: FullscreenOut) -> @location(0) vec4<f32> {
  let p = surface_point(in.uv);
  return vec4<f32>(light_at(uniforms, p) * shadow_factor(p), 1.0);
}
