// Lit terrain of the terrain viewer: the grid displaced by the height map,
// height/slope materials, the raster overlay draped before lighting, a warm
// sun with fill, bounce, hemisphere ambient and rim, cascaded shadows with
// six filtering techniques, then tone map, gamma, haze and vignette.
struct Uniforms {
  view_proj: mat4x4<f32>,
  sun_dir: vec4<f32>,
  terrain_params: vec4<f32>,  // min_h, h_range, terrain_width, z_scale
  lighting: vec4<f32>,        // sun_intensity, ambient, shadow_intensity, water_level
  background: vec4<f32>,
  water_color: vec4<f32>,
  pbr_params: vec4<f32>,      // exposure, normal_strength, ibl_intensity, pad
  camera_pos: vec4<f32>,
  lens_params: vec4<f32>,     // vignette strength, radius, softness, pad
  screen_dims: vec4<f32>,
  overlay_params: vec4<f32>,  // enabled, opacity, blend_mode, solid
};

// `technique` for "none": shadows are not sampled at all.
const TECHNIQUE_NONE: u32 = 255u;

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(0) @binding(1) var heightmap: texture_2d<f32>;
@group(0) @binding(2) var height_sampler: sampler;
@group(0) @binding(3) var height_ao_tex: texture_2d<f32>;
@group(0) @binding(4) var sun_vis_tex: texture_2d<f32>;
@group(0) @binding(5) var overlay_tex: texture_2d<f32>;
@group(0) @binding(6) var overlay_sampler: sampler;
@group(0) @binding(7) var shadow_maps: texture_depth_2d_array;
@group(0) @binding(8) var shadow_sampler: sampler_comparison;
@group(0) @binding(9) var moment_maps: texture_2d_array<f32>;
@group(0) @binding(10) var moment_sampler: sampler;
@group(0) @binding(11) var<storage, read> csm_uniforms: CsmUniforms;

struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) world_pos: vec3<f32>,
  @location(1) uv: vec2<f32>,
  @location(2) raw_height: f32,
};

@vertex
fn vs_main(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>) -> VsOut {
  let dims = vec2<i32>(textureDimensions(heightmap));
  let texel = clamp(vec2<i32>(i32(uv.x * f32(dims.x)), i32(uv.y * f32(dims.y))), vec2<i32>(0, 0),
                    dims - vec2<i32>(1, 1));
  let h = textureLoad(heightmap, texel, 0).r;
  // x spans the raster's width and z its height; the larger is terrain_width.
  let extent = vec2<f32>(dims) * (u.terrain_params.z / f32(max(dims.x, dims.y)));
  let world = vec3<f32>(uv.x * extent.x, (h - u.terrain_params.x) * u.terrain_params.w, uv.y * extent.y);
  var out: VsOut;
  out.position = u.view_proj * vec4<f32>(world, 1.0);
  out.world_pos = world;
  out.uv = uv;
  out.raw_height = h;
  return out;
}

fn compute_normal(world_pos: vec3<f32>) -> vec3<f32> {
  var n = normalize(cross(dpdy(world_pos), dpdx(world_pos)));
  n.x = n.x * u.pbr_params.y;
  n.z = n.z * u.pbr_params.y;
  return normalize(n);
}

fn soft_shadow_factor(n: vec3<f32>, l: vec3<f32>) -> f32 {
  return smoothstep(-0.1, 0.3, dot(n, l));
}

struct Material {
  albedo: vec3<f32>,
  roughness: f32,
};

fn get_material(h_norm: f32, slope: f32) -> Material {
  let grass = vec3<f32>(0.15, 0.55, 0.12);
  let meadow = vec3<f32>(0.35, 0.65, 0.18);
  let dirt = vec3<f32>(0.55, 0.38, 0.2);
  let snow = vec3<f32>(0.95, 0.95, 0.95);
  var m: Material;
  if (h_norm < 0.3) {
    m = Material(mix(grass, meadow, h_norm / 0.3), 0.8);
  } else if (h_norm < 0.7) {
    m = Material(mix(meadow, dirt, (h_norm - 0.3) / 0.4), 0.7);
  } else {
    m = Material(mix(dirt, snow, (h_norm - 0.7) / 0.3), 0.4);
  }
  if (slope > 0.5 && h_norm < 0.8) {
    let rock = smoothstep(0.5, 0.75, slope);
    m.albedo = mix(m.albedo, vec3<f32>(0.35, 0.32, 0.28), rock * 0.4);
    m.roughness = mix(m.roughness, 0.65, rock);
  }
  return m;
}

fn aces_tonemap(c: vec3<f32>) -> vec3<f32> {
  return saturate((c * (2.51 * c + 0.03)) / (c * (2.43 * c + 0.59) + 0.14));
}

fn sky_ambient(n: vec3<f32>) -> vec3<f32> {
  let sky = mix(vec3<f32>(0.55, 0.68, 0.85), vec3<f32>(0.36, 0.55, 0.88), clamp(n.y, 0.0, 1.0));
  return mix(vec3<f32>(0.22, 0.18, 0.12), sky, n.y * 0.5 + 0.5);
}

fn ggx_specular(n: vec3<f32>, l: vec3<f32>, v: vec3<f32>, r: f32) -> f32 {
  let h = normalize(l + v);
  let nh = max(dot(n, h), 0.0);
  let a = r * r;
  let a2 = a * a;
  let denom = nh * nh * (a2 - 1.0) + 1.0;
  let d = a2 / (3.14159 * denom * denom + 0.0001);
  let nv = max(dot(n, v), 0.0);
  let nl = max(dot(n, l), 0.0);
  let k = (r + 1.0) * (r + 1.0) / 8.0;
  let gv = nv / (nv * (1.0 - k) + k + 0.0001);
  let gl = nl / (nl * (1.0 - k) + k + 0.0001);
  return d * gv * gl;
}

fn select_cascade(view_depth: f32) -> u32 {
  for (var i = 0u; i < min(csm_uniforms.cascade_count, 4u); i = i + 1u) {
    if (view_depth <= csm_uniforms.cascades[i].far_distance) {
      return i;
    }
  }
  return max(min(csm_uniforms.cascade_count, 4u), 1u) - 1u;
}

fn chebyshev(m1: f32, m2: f32, z: f32, moment_bias: f32) -> f32 {
  let variance = max(m2 - m1 * m1, moment_bias);
  let d = z - m1;
  return variance / (variance + d * d);
}

// Moment and comparison lookups use level 0 explicitly: the maps have one
// mip, and explicit-level sampling is valid outside uniform control flow.
fn shadow_vsm(coords: vec2<f32>, cascade: u32, z: f32) -> f32 {
  let m = textureSampleLevel(moment_maps, moment_sampler, coords, cascade, 0.0);
  if (z <= m.r) {
    return 1.0;
  }
  return clamp(chebyshev(m.r, m.g, z, csm_uniforms.technique_params.z), 0.0, 1.0);
}

fn shadow_evsm(coords: vec2<f32>, cascade: u32, z: f32) -> f32 {
  let m = textureSampleLevel(moment_maps, moment_sampler, coords, cascade, 0.0);
  let bias = csm_uniforms.technique_params.z;
  let wp = exp(csm_uniforms.evsm_positive_exp * z);
  let wn = exp(-csm_uniforms.evsm_negative_exp * z);
  var s = min(chebyshev(m.r, m.g, wp, bias), chebyshev(m.b, m.a, wn, bias));
  if (wp <= m.r || wn <= m.b) {
    s = 1.0;
  }
  return clamp(s, 0.0, 1.0);
}

fn shadow_msm(coords: vec2<f32>, cascade: u32, z: f32) -> f32 {
  let b = textureSampleLevel(moment_maps, moment_sampler, coords, cascade, 0.0);
  let det = b.g * b.a - b.b * b.b;
  let plain = select(1.0, 0.0, z > b.r);
  if (abs(det) < 0.00001) {
    return plain;
  }
  let c1 = (b.a * b.r - b.b * b.g) / det;
  let c2 = (b.g * b.g - b.r * b.b) / det;
  let disc = c1 * c1 - 4.0 * c2;
  if (disc < 0.0) {
    return plain;
  }
  let z1 = (-c1 - sqrt(disc)) / 2.0;
  let z2 = (-c1 + sqrt(disc)) / 2.0;
  if (z <= z1) {
    return 1.0;
  }
  if (z <= z2) {
    return 0.5;
  }
  return 0.0;
}

fn compare_filtered(coords: vec2<f32>, cascade: u32, z: f32, radius: i32, step: f32) -> f32 {
  var sum = 0.0;
  for (var y = -radius; y <= radius; y = y + 1) {
    for (var x = -radius; x <= radius; x = x + 1) {
      let offset = vec2<f32>(f32(x), f32(y)) * step;
      sum = sum + textureSampleCompareLevel(shadow_maps, shadow_sampler, coords + offset, cascade, z);
    }
  }
  let side = f32(2 * radius + 1);
  return sum / (side * side);
}

struct LightSpace {
  coords: vec2<f32>,
  depth: f32,
};

fn light_space(world_pos: vec3<f32>, cascade: u32) -> LightSpace {
  let p = csm_uniforms.cascades[cascade].light_view_proj * vec4<f32>(world_pos, 1.0);
  let ndc = p.xyz / p.w;
  // Texture rows run down while clip y runs up: row 0 holds ndc.y = +1.
  return LightSpace(vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5), ndc.z);
}

fn sample_csm_shadow(world_pos: vec3<f32>, n: vec3<f32>, cascade: u32) -> f32 {
  if (csm_uniforms.cascade_count == 0u) {
    return 1.0;
  }
  let ls = light_space(world_pos, cascade);
  if (any(ls.coords < vec2<f32>(0.0)) || any(ls.coords > vec2<f32>(1.0)) || ls.depth < 0.0 || ls.depth > 1.0) {
    return 1.0;
  }
  let l = normalize(csm_uniforms.light_direction.xyz);
  let bias = csm_uniforms.depth_bias + csm_uniforms.slope_bias * clamp(1.0 - max(dot(n, l), 0.0), 0.0, 1.0) +
             csm_uniforms.peter_panning_offset;
  let z = ls.depth - bias;
  let texel = 1.0 / max(csm_uniforms.shadow_map_size, 1.0);
  switch (csm_uniforms.technique) {
    case 0u: {
      return textureSampleCompareLevel(shadow_maps, shadow_sampler, ls.coords, cascade, z);
    }
    case 2u: {
      return compare_filtered(ls.coords, cascade, z, 2, texel * max(csm_uniforms.technique_params.w, 1.0));
    }
    case 3u: {
      return shadow_vsm(ls.coords, cascade, z);
    }
    case 4u: {
      return shadow_evsm(ls.coords, cascade, z);
    }
    case 5u: {
      return shadow_msm(ls.coords, cascade, z);
    }
    default: {
      return compare_filtered(ls.coords, cascade, z, 1, texel);
    }
  }
}

fn calculate_csm_shadow(world_pos: vec3<f32>, n: vec3<f32>, view_depth: f32) -> f32 {
  if (csm_uniforms.cascade_count == 0u) {
    return 1.0;
  }
  return sample_csm_shadow(world_pos, n, select_cascade(view_depth));
}

fn technique_color(technique: u32) -> vec3<f32> {
  switch (technique) {
    case 0u: { return vec3<f32>(1.0, 0.0, 0.0); }
    case 1u: { return vec3<f32>(0.0, 1.0, 0.0); }
    case 2u: { return vec3<f32>(0.0, 0.0, 1.0); }
    case 3u: { return vec3<f32>(0.0, 1.0, 1.0); }
    case 4u: { return vec3<f32>(1.0, 1.0, 0.0); }
    default: { return vec3<f32>(1.0, 0.0, 1.0); }
  }
}

fn pass_flag(on: bool) -> vec4<f32> {
  return select(vec4<f32>(1.0, 0.0, 0.0, 1.0), vec4<f32>(0.0, 1.0, 0.0, 1.0), on);
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
  let view_depth = max(length(u.camera_pos.xyz - in.world_pos), 0.1);
  switch (csm_uniforms.debug_mode) {
    case 33u: {
      return vec4<f32>(technique_color(csm_uniforms.technique), 1.0);
    }
    case 34u: {
      return pass_flag(csm_uniforms.cascade_count > 0u);
    }
    case 35u: {
      let s = calculate_csm_shadow(in.world_pos, compute_normal(in.world_pos), view_depth);
      return vec4<f32>(s, s, s, 1.0);
    }
    case 36u: {
      return pass_flag(csm_uniforms.technique_reserved.x > 0.5);
    }
    case 37u, 38u: {
      let cascade = select_cascade(view_depth);
      let ls = light_space(in.world_pos, cascade);
      let d = ls.depth * 0.5 + 0.5;
      if (csm_uniforms.debug_mode == 37u) {
        return vec4<f32>(ls.coords, d, 1.0);
      }
      let s = textureSampleCompareLevel(shadow_maps, shadow_sampler, ls.coords, cascade, d);
      return vec4<f32>(s, d, f32(cascade) / 4.0, 1.0);
    }
    default: {}
  }

  let min_h = u.terrain_params.x;
  let h_range = u.terrain_params.y;
  let terrain_width = u.terrain_params.z;
  let sun_intensity = u.lighting.x;
  let ambient = u.lighting.y;
  let shadow_intensity = u.lighting.z;
  let is_water = in.raw_height < u.lighting.w;
  let h_norm = clamp((in.raw_height - min_h) / max(h_range, 1.0), 0.0, 1.0);
  let n = compute_normal(in.world_pos);
  let slope = 1.0 - abs(n.y);
  let material = get_material(h_norm, slope);
  var albedo = material.albedo;
  if (is_water) {
    albedo = u.water_color.rgb;
  }

  let o = textureSample(overlay_tex, overlay_sampler, in.uv);
  let overlay_on = u.overlay_params.x > 0.5;
  if (overlay_on && u.overlay_params.w <= 0.5 && o.a < 0.5) {
    discard;
  }
  if (overlay_on && u.overlay_params.y > 0.001) {
    let a = o.a * u.overlay_params.y;
    if (a > 0.01) {
      let mode = u.overlay_params.z;
      if (mode < 0.5) {
        albedo = mix(albedo, o.rgb, a);
      } else if (mode < 1.5) {
        albedo = mix(albedo, albedo * o.rgb, a);
      } else {
        let lo = 2.0 * albedo * o.rgb;
        let hi = vec3<f32>(1.0) - 2.0 * (vec3<f32>(1.0) - albedo) * (vec3<f32>(1.0) - o.rgb);
        albedo = mix(albedo, select(hi, lo, albedo < vec3<f32>(0.5)), a);
      }
    }
  }

  let l = normalize(u.sun_dir.xyz);
  let ndotl = max(dot(n, l), 0.0);
  let wrapped = ndotl * 0.7 + 0.3 * max(dot(n, l) * 0.5 + 0.5, 0.0);

  let ao_size = vec2<i32>(textureDimensions(height_ao_tex));
  let ao = textureLoad(height_ao_tex, clamp(vec2<i32>(in.uv * vec2<f32>(ao_size)), vec2<i32>(0), ao_size - 1), 0).r;
  let vis_size = vec2<i32>(textureDimensions(sun_vis_tex));
  let sun_vis =
      textureLoad(sun_vis_tex, clamp(vec2<i32>(in.uv * vec2<f32>(vis_size)), vec2<i32>(0), vis_size - 1), 0).r;

  var shadow = soft_shadow_factor(n, l);
  if (csm_uniforms.technique == TECHNIQUE_NONE) {
    shadow = 1.0;
  } else if (csm_uniforms.cascade_count > 0u) {
    shadow = calculate_csm_shadow(in.world_pos, n, view_depth);
  }
  let shadow_term = mix(1.0, shadow * sun_vis, shadow_intensity);
  let shadow_tint = mix(vec3<f32>(0.65, 0.72, 0.85), vec3<f32>(1.0), shadow_term);

  let v = normalize(u.camera_pos.xyz - in.world_pos);
  let sun = vec3<f32>(1.0, 0.93, 0.78);
  let diffuse = albedo * sun * wrapped * sun_intensity * shadow_term;
  let specular = sun * ggx_specular(n, l, v, material.roughness) * sun_intensity * shadow_term * 0.15;
  var water_specular = vec3<f32>(0.0);
  if (is_water) {
    water_specular = sun * ggx_specular(vec3<f32>(0.0, 1.0, 0.0), l, v, 0.05) * sun_intensity * 0.6;
  }
  let fill = albedo * vec3<f32>(0.30, 0.35, 0.50) * max(dot(n, normalize(vec3<f32>(-l.x, 0.35, -l.z))), 0.0) *
             0.18 * sun_intensity;
  let bounce = albedo * vec3<f32>(0.25, 0.20, 0.14) * max(-n.y, 0.0) * 0.10;
  let hemi = sky_ambient(n) * albedo * ambient * u.pbr_params.z * ao;
  let rim = pow(1.0 - max(dot(n, v), 0.0), 4.0) * sun * 0.06 * shadow_term * sun_intensity;
  var color = diffuse * shadow_tint + specular + water_specular + fill * ao + bounce + hemi + rim;

  let f = 1.0 - exp(-length(u.camera_pos.xyz - in.world_pos) * 0.25 / max(terrain_width, 1.0));
  let haze = mix(vec3<f32>(0.62, 0.70, 0.82), vec3<f32>(0.72, 0.78, 0.88), clamp(f, 0.0, 1.0));
  color = aces_tonemap(color * u.pbr_params.x);
  color = pow(color, vec3<f32>(1.0 / 2.2));
  color = mix(color, haze, clamp(f * 0.30, 0.0, 0.35));

  let strength = u.lens_params.x;
  if (strength > 0.001) {
    let r = length(in.position.xy / u.screen_dims.xy - 0.5);
    let vig = 1.0 - smoothstep(u.lens_params.y - u.lens_params.z, u.lens_params.y + u.lens_params.z, r * 2.0);
    color = color * mix(1.0, vig, strength);
  }
  return vec4<f32>(color, 1.0);
}
