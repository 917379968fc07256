// Raster terrain, full variant: six bind groups (globals, height, lookup table,
// tile, cloud shadows, planar reflection).

struct Globals {
  view: mat4x4<f32>,
  proj: mat4x4<f32>,
  sun_exposure: vec4<f32>,
  spacing_h_exag_pad: vec4<f32>,
  _pad_tail: vec4<f32>,
};

struct TileUniforms {
  world_remap: vec4<f32>,
};

struct PageTableEntry {
  lod: u32,
  x: u32,
  y: u32,
  _pad0: u32,
  sx: u32,
  sy: u32,
  slot: u32,
  _pad1: u32,
};

struct TileSlot {
  lod: u32,
  x: u32,
  y: u32,
  slot: u32,
};

struct MosaicParams {
  inv_tiles_x: f32,
  inv_tiles_y: f32,
  tiles_x: u32,
  tiles_y: u32,
};

@group(0) @binding(0) var<uniform> globals: Globals;
@group(1) @binding(0) var height_tex: texture_2d<f32>;
@group(1) @binding(1) var height_sampler: sampler;
@group(2) @binding(0) var lut_tex: texture_2d<f32>;
@group(2) @binding(1) var lut_sampler: sampler;
@group(3) @binding(0) var<uniform> tile: TileUniforms;
@group(3) @binding(1) var<storage, read> page_table: array<PageTableEntry>;
@group(3) @binding(2) var<uniform> tile_slot: TileSlot;
@group(3) @binding(3) var<uniform> mosaic: MosaicParams;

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
@group(5) @binding(0) var<uniform> reflection: PlanarReflectionUniforms;
@group(5) @binding(1) var reflection_tex: texture_2d<f32>;
@group(5) @binding(2) var reflection_sampler: sampler;
@group(5) @binding(3) var reflection_depth: texture_depth_2d;

struct VsIn {
  @location(0) pos_xy: vec2<f32>,
  @location(1) uv: vec2<f32>,
};

struct VsOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) height: f32,
  @location(2) plane_pos: vec2<f32>,
};

struct FsOut {
  @location(0) color: vec4<f32>,
  @location(1) normal_depth: vec4<f32>,
};

fn tile_uv(uv: vec2<f32>) -> vec2<f32> {
  let inv = vec2<f32>(mosaic.inv_tiles_x, mosaic.inv_tiles_y);
  let columns = max(mosaic.tiles_x, 1u);
  let base = vec2<f32>(f32(tile_slot.slot % columns), f32(tile_slot.slot / columns)) * inv;
  return clamp(uv * inv + base, vec2<f32>(0.0), vec2<f32>(1.0));
}

fn analytic_height(a: f32, b: f32) -> f32 {
  return sin(1.3 * a) * 0.25 + cos(1.1 * b) * 0.25;
}

fn height_size() -> vec2<f32> {
  return vec2<f32>(textureDimensions(height_tex, 0));
}

fn height_at(uv: vec2<f32>) -> f32 {
  return textureSampleLevel(height_tex, height_sampler, clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)), 0.0).r;
}

fn geomorph(h: f32, tuv: vec2<f32>) -> f32 {
  let m = clamp(globals._pad_tail.x, 0.0, 1.0);
  if (m >= 1.0) {
    return h;
  }
  let coarse = max(globals._pad_tail.y, 1.0);
  let step = vec2<f32>(coarse) / max(height_size(), vec2<f32>(1.0));
  let coarse_uv = clamp((floor(tuv / step) + 0.5) * step, vec2<f32>(0.0), vec2<f32>(1.0));
  return mix(height_at(coarse_uv), h, m);
}

fn on_ring(uv: vec2<f32>, mask: u32) -> bool {
  return (uv.x < 0.0 && (mask & 1u) != 0u) || (uv.x > 1.0 && (mask & 2u) != 0u) ||
         (uv.y < 0.0 && (mask & 4u) != 0u) || (uv.y > 1.0 && (mask & 8u) != 0u);
}

fn world_clip(pos_xy: vec2<f32>, h: f32) -> vec4<f32> {
  let remap = tile.world_remap;
  let world = vec4<f32>(pos_xy.x * remap.x + remap.z, h * globals.spacing_h_exag_pad.z,
                        pos_xy.y * remap.y + remap.w, 1.0);
  return globals.proj * (globals.view * world);
}

fn palette(height: f32) -> vec3<f32> {
  let range = max(globals.spacing_h_exag_pad.y, 1e-8);
  let t = clamp(0.5 + height / (2.0 * range), 0.0, 1.0);
  let v = (globals.spacing_h_exag_pad.w + 0.5) / f32(textureDimensions(lut_tex, 0).y);
  return textureSampleLevel(lut_tex, lut_sampler, vec2<f32>(t, v), 0.0).rgb;
}

fn surface_normal(left: f32, right: f32, down: f32, up: f32, texel: vec2<f32>) -> vec3<f32> {
  let spacing = max(globals.spacing_h_exag_pad.x, 1e-8);
  let exaggeration = globals.spacing_h_exag_pad.z;
  let step_x = max(spacing * texel.x, 1e-5);
  let step_z = max(spacing * texel.y, 1e-5);
  let gx = (right - left) * exaggeration / (2.0 * step_x);
  let gz = (up - down) * exaggeration / (2.0 * step_z);
  return normalize(vec3<f32>(-gx, 1.0, -gz));
}

// Tone curve, gamma and the two outputs; the page-table read keeps the
// binding live without changing the colour.
fn finish(colour_in: vec3<f32>, n: vec3<f32>, world: vec3<f32>) -> FsOut {
  var colour = colour_in / (vec3<f32>(1.0) + colour_in);
  colour = pow(colour, vec3<f32>(1.0 / 2.2));
  if (arrayLength(&page_table) > 0u) {
    colour = colour + vec3<f32>(f32(page_table[0].slot) * 0.0);
  }
  let view_pos = globals.view * vec4<f32>(world, 1.0);
  var out: FsOut;
  out.color = vec4<f32>(colour, 1.0);
  out.normal_depth = vec4<f32>(n * 0.5 + 0.5, max(-view_pos.z, 0.0));
  return out;
}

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
  if (reflection.enable_reflections == 2u) {
    if (signed_distance < 0.0) {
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
  let intensity = clamp(reflection.reflection_intensity * fresnel * fade, 0.0, 1.0);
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
