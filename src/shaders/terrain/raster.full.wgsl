// Raster terrain, full variant: six bind groups (globals, height, lookup table,
// tile, cloud shadows, planar reflection).

#include "raster_bindings.chunk.wgsl"

struct ReflectionPlane {
  plane_equation: vec4<f32>,
  reflection_matrix: mat4x4<f32>,
  reflection_view: mat4x4<f32>,
  reflection_projection: mat4x4<f32>,
  plane_center: vec4<f32>,
  plane_size: vec4<f32>,
};

struct PlanarReflectionUniforms {
  reflection_plane: ReflectionPlane,
  enable_reflections: u32,
  reflection_intensity: f32,
  fresnel_power: f32,
  blur_kernel_size: u32,
  max_blur_radius: f32,
  reflection_resolution: f32,
  distance_fade_start: f32,
  distance_fade_end: f32,
  debug_mode: u32,
  camera_position: vec4<f32>,
  _pad: vec3<f32>,
};

@group(4) @binding(0) var cloud_shadow_tex: texture_2d<f32>;
@group(4) @binding(1) var cloud_shadow_sampler: sampler;
@group(5) @binding(0) var<storage, read> reflection: PlanarReflectionUniforms;
@group(5) @binding(1) var reflection_tex: texture_2d<f32>;
@group(5) @binding(2) var reflection_sampler: sampler;
@group(5) @binding(3) var reflection_depth: texture_depth_2d;

#include "raster_common.chunk.wgsl"

fn placeholder_height() -> bool {
  let size = height_size();
  return size.x <= 1.0 && size.y <= 1.0;
}

@vertex
fn vs_main(in: VsIn) -> VsOut {
  let tuv = tile_uv(in.uv);
  var h = geomorph(height_at(tuv), tuv);
  if (placeholder_height()) {
    h = h + analytic_height(in.pos_xy.x, in.pos_xy.y);
  }
  let depth = max(globals._pad_tail.z, 0.0);
  let mask = u32(max(globals._pad_tail.w + 0.5, 0.0));
  if (on_ring(in.uv, mask)) {
    h = h - depth;
  }
  var out: VsOut;
  out.clip = world_clip(in.pos_xy, h);
  out.uv = in.uv;
  out.height = h;
  out.plane_pos = in.pos_xy;
  return out;
}

// `uv` is the screen position with y up; texture rows run top to bottom.
fn sample_reflection(uv: vec2<f32>) -> vec4<f32> {
  let t = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0));
  return textureSampleLevel(reflection_tex, reflection_sampler, vec2<f32>(t.x, 1.0 - t.y), 0.0);
}

fn apply_reflection(colour: vec3<f32>, world: vec3<f32>, n: vec3<f32>) -> vec3<f32> {
  let plane = reflection.reflection_plane.plane_equation;
  let signed_distance = dot(vec4<f32>(world, 1.0), plane);
  // A mirror shows only on its plane: the reflection fades out within 1 %
  // of the field's height extent about it.
  let band = max(0.01 * height_range.range * abs(globals.spacing_h_exag_pad.z), 1e-4);
  if (reflection.enable_reflections == 2u) {
    // The mirror itself (below the plane or within the band) is not mirrored.
    if (signed_distance < band) {
      discard;
    }
    return colour;
  }
  if (reflection.enable_reflections == 0u) {
    return colour;
  }
  let projected = reflection.reflection_plane.reflection_projection *
                  (reflection.reflection_plane.reflection_view * vec4<f32>(world, 1.0));
  if (projected.w == 0.0) {
    return colour;
  }
  let uv = projected.xy / projected.w * 0.5 + 0.5;
  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
    return colour;
  }
  var r = sample_reflection(uv);
  let k = reflection.blur_kernel_size;
  if (k > 1u) {
    let texel = reflection.max_blur_radius / max(reflection.reflection_resolution, 1.0);
    let offset = texel * max(f32(k) * 0.5, 1.0);
    r = (r + sample_reflection(uv + vec2<f32>(offset, 0.0)) + sample_reflection(uv - vec2<f32>(offset, 0.0)) +
         sample_reflection(uv + vec2<f32>(0.0, offset)) + sample_reflection(uv - vec2<f32>(0.0, offset))) / 5.0;
  }
  let v = normalize(reflection.camera_position.xyz - world);
  let fresnel = pow(max(0.0, 1.0 - dot(n, v)), reflection.fresnel_power);
  let distance = abs(signed_distance);
  let start = reflection.distance_fade_start;
  let end = max(reflection.distance_fade_end, start + 0.001);
  let fade = clamp((end - distance) / max(end - start, 0.001), 0.0, 1.0);
  let on_plane = 1.0 - smoothstep(0.5 * band, band, distance);
  let intensity = clamp(reflection.reflection_intensity * fresnel * fade * on_plane, 0.0, 1.0);
  switch (reflection.debug_mode) {
    case 1u: { return vec3<f32>(uv, 0.0); }
    case 2u: { return vec3<f32>(intensity); }
    case 3u: {
      let d = clamp(distance / end, 0.0, 1.0);
      return vec3<f32>(d, 0.0, 1.0 - d);
    }
    case 4u: {
      let b = clamp(f32(k) / 9.0, 0.0, 1.0);
      return vec3<f32>(b, 1.0 - b, 0.0);
    }
    default: { return mix(colour, r.rgb, intensity); }
  }
}

@fragment
fn fs_main(in: VsOut) -> FsOut {
  let spacing = max(globals.spacing_h_exag_pad.x, 1e-8);
  let exaggeration = globals.spacing_h_exag_pad.z;
  let tuv = tile_uv(in.uv);
  let texel = 1.0 / max(height_size(), vec2<f32>(1.0));
  var left = height_at(tuv - vec2<f32>(texel.x, 0.0));
  var right = height_at(tuv + vec2<f32>(texel.x, 0.0));
  var down = height_at(tuv - vec2<f32>(0.0, texel.y));
  var up = height_at(tuv + vec2<f32>(0.0, texel.y));
  if (placeholder_height()) {
    let p = in.plane_pos;
    left = left + analytic_height(p.x - texel.x * spacing, p.y);
    right = right + analytic_height(p.x + texel.x * spacing, p.y);
    down = down + analytic_height(p.x, p.y - texel.y * spacing);
    up = up + analytic_height(p.x, p.y + texel.y * spacing);
  }
  let n = surface_normal(left, right, down, up, texel);

  let base = palette(in.height);
  let sun = globals.sun_exposure.w * clamp(dot(n, normalize(globals.sun_exposure.xyz)), 0.0, 1.0);
  let cloud_p = in.plane_pos * spacing;
  let cloud_size = spacing * 50.0 * 2.0;
  let cloud_uv = (cloud_p / cloud_size + 1.0) * 0.5;
  let multiplier = textureSampleLevel(cloud_shadow_tex, cloud_shadow_sampler, cloud_uv, 0.0).r;
  var colour = base * mix(0.15, 1.0, clamp(sun * multiplier, 0.0, 1.0));

  let world = vec3<f32>(in.plane_pos.x * spacing, in.height * exaggeration, in.plane_pos.y * spacing);
  colour = apply_reflection(colour, world, n);
  return finish(colour, n, world);
}
