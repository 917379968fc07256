// Point-cloud sprites: one screen-aligned disc per instance, a fixed number
// of pixels across whatever its distance, coloured by elevation, RGB or
// intensity.

struct Uniforms {
  view_proj: mat4x4<f32>,
  viewport_size: vec2<f32>,
  point_size: f32,
  color_mode: u32,
  has_rgb: u32,
  has_intensity: u32,
  _pad: vec2<u32>,
};

@group(0) @binding(0) var<uniform> uniforms: Uniforms;

struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) color: vec3<f32>,
};

fn elevation_color(t: f32) -> vec3<f32> {
  let c0 = vec3<f32>(0.2, 0.4, 0.6);
  let c1 = vec3<f32>(0.3, 0.5, 0.2);
  let c2 = vec3<f32>(0.6, 0.6, 0.3);
  let c3 = vec3<f32>(0.5, 0.4, 0.3);
  let c4 = vec3<f32>(0.9, 0.9, 0.9);
  let s = clamp(t, 0.0, 1.0) * 4.0;
  if (s < 1.0) { return mix(c0, c1, s); }
  if (s < 2.0) { return mix(c1, c2, s - 1.0); }
  if (s < 3.0) { return mix(c2, c3, s - 2.0); }
  return mix(c3, c4, s - 3.0);
}

fn corner(index: u32) -> vec2<f32> {
  switch index {
    case 0u: { return vec2<f32>(-1.0, -1.0); }
    case 1u: { return vec2<f32>(1.0, -1.0); }
    case 2u: { return vec2<f32>(-1.0, 1.0); }
    case 3u: { return vec2<f32>(1.0, 1.0); }
    default: { return vec2<f32>(0.0, 0.0); }
  }
}

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32,
           @location(0) position: vec3<f32>,
           @location(1) elevation_norm: f32,
           @location(2) rgb: vec3<f32>,
           @location(3) intensity: f32,
           @location(4) size: f32) -> VsOut {
  let offset = corner(vertex_index);
  let clip = uniforms.view_proj * vec4<f32>(position, 1.0);
  let size_px = uniforms.point_size * size;
  let size_clip = vec2<f32>(size_px / uniforms.viewport_size.x * 2.0, size_px / uniforms.viewport_size.y * 2.0);
  var out: VsOut;
  out.position = clip + vec4<f32>(offset * size_clip * clip.w, 0.0, 0.0);
  out.uv = offset * 0.5 + 0.5;
  var color = elevation_color(elevation_norm);
  if (uniforms.color_mode == 1u) {
    if (uniforms.has_rgb == 1u) { color = rgb; } else { color = color * vec3<f32>(1.0, 0.5, 0.5); }
  } else if (uniforms.color_mode == 2u) {
    if (uniforms.has_intensity == 1u) {
      color = vec3<f32>(intensity, intensity, intensity);
    } else {
      color = color * vec3<f32>(0.5, 1.0, 0.5);
    }
  }
  out.color = color;
  return out;
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
  let p = in.uv * 2.0 - 1.0;
  let r = length(p);
  if (r > 1.0) { discard; }
  let alpha = 1.0 - smoothstep(0.7, 1.0, r);
  return vec4<f32>(in.color, alpha);
}
