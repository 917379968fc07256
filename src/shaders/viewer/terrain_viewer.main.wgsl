// Simple height-coloured terrain: the grid displaced by the height map in
// the vertex stage, lit by one sun with a flat water level.
struct Uniforms {
  view_proj: mat4x4<f32>,
  sun_dir: vec4<f32>,
  terrain_params: vec4<f32>,  // min_h, h_range, terrain_width, z_scale
  lighting: vec4<f32>,        // sun_intensity, ambient, shadow_intensity, water_level
  background: vec4<f32>,
  water_color: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(0) @binding(1) var heightmap: texture_2d<f32>;
@group(0) @binding(2) var height_sampler: sampler;

struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) world_pos: vec3<f32>,
  @location(1) uv: vec2<f32>,
  @location(2) raw_height: f32,
};

@vertex
fn vs_main(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>) -> VsOut {
  let dims = vec2<i32>(textureDimensions(heightmap));
  let texel = clamp(vec2<i32>(i32(uv.x * f32(dims.x)), i32(uv.y * f32(dims.y))), vec2<i32>(0, 0), dims - vec2<i32>(1, 1));
  let h = textureLoad(heightmap, texel, 0).r;
  let min_h = u.terrain_params.x;
  let h_range = u.terrain_params.y;
  let width = u.terrain_params.z;
  let z_scale = u.terrain_params.w;
  let h_normalized = (h - min_h) / max(h_range, 1.0);
  // x spans the raster's width and z its height; the larger is `width`.
  let extent = vec2<f32>(dims) * (width / f32(max(dims.x, dims.y)));
  let world = vec3<f32>(uv.x * extent.x, h_normalized * width * z_scale * 0.001, uv.y * extent.y);
  var out: VsOut;
  out.position = u.view_proj * vec4<f32>(world, 1.0);
  out.world_pos = world;
  out.uv = uv;
  out.raw_height = h;
  return out;
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
  let min_h = u.terrain_params.x;
  let h_range = u.terrain_params.y;
  let sun_intensity = u.lighting.x;
  let ambient = u.lighting.y;
  let shadow_intensity = u.lighting.z;
  let water_level = u.lighting.w;
  let is_water = in.raw_height < water_level;
  let h_norm = clamp((in.raw_height - min_h) / max(h_range, 1.0), 0.0, 1.0);

  let low = vec3<f32>(0.2, 0.5, 0.2);
  let mid = vec3<f32>(0.4, 0.6, 0.3);
  let high = vec3<f32>(0.5, 0.4, 0.3);
  let snow = vec3<f32>(0.95, 0.95, 0.95);
  var color: vec3<f32>;
  if (is_water) {
    color = u.water_color.rgb;
  } else if (h_norm < 0.3) {
    color = mix(low, mid, h_norm / 0.3);
  } else if (h_norm < 0.7) {
    color = mix(mid, high, (h_norm - 0.3) / 0.4);
  } else {
    color = mix(high, snow, (h_norm - 0.7) / 0.3);
  }

  let n = normalize(cross(dpdy(in.world_pos), dpdx(in.world_pos)));
  let l = normalize(u.sun_dir.xyz);
  let ndotl = max(dot(n, l), 0.0);
  let shadow = mix(1.0, 1.0 - shadow_intensity, 1.0 - ndotl);
  let lit = ambient + (1.0 - ambient) * ndotl * sun_intensity * shadow;
  color = color * lit;
  if (is_water) {
    let view = normalize(-in.world_pos);
    let r = reflect(-l, vec3<f32>(0.0, 1.0, 0.0));
    let spec = pow(max(dot(view, r), 0.0), 32.0);
    color = color + vec3<f32>(spec * sun_intensity * 0.5);
  }
  return vec4<f32>(color, 1.0);
}
