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
  // The whole ramp spans the field's heights; a flat field takes its middle.
  var t = 0.5;
  if (height_range.range > 0.0) {
    t = clamp((height - height_range.min) / height_range.range, 0.0, 1.0);
  }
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
