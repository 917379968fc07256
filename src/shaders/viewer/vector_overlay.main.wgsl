// Vector overlay layers of the terrain viewer: lit, optionally highlighted
// points, lines and triangles, alpha-blended (fs_main) or written into the
// weighted blended transparency targets (fs_main_oit).

struct Uniforms {
  view_proj: mat4x4<f32>,
  sun_dir: vec4<f32>,
  lighting: vec4<f32>,      // sun_intensity, ambient, shadow_strength, terrain x extent
  layer_params: vec4<f32>,  // opacity, depth_bias, line_width, point_size
  highlight_color: vec4<f32>,
  selected_feature_id: u32,
  terrain_extent_z: f32,
  _pad: vec3<u32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(0) @binding(1) var sun_vis_tex: texture_2d<f32>;
@group(0) @binding(2) var sun_vis_sampler: sampler;

struct VertexInput {
  @location(0) position: vec3<f32>,
  @location(1) color: vec4<f32>,
  @location(2) uv: vec2<f32>,
  @location(3) normal: vec3<f32>,
  @location(4) feature_id: u32,
};

struct VertexOutput {
  @builtin(position) clip_position: vec4<f32>,
  @location(0) color: vec4<f32>,
  @location(1) world_pos: vec3<f32>,
  @location(2) normal: vec3<f32>,
  @location(3) @interpolate(flat) feature_id: u32,
};

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
  var pos = in.position;
  pos.y = pos.y + u.layer_params.y;
  var out: VertexOutput;
  out.clip_position = u.view_proj * vec4<f32>(pos, 1.0);
  out.color = in.color;
  out.world_pos = pos;
  out.normal = in.normal;
  out.feature_id = in.feature_id;
  return out;
}

fn shade(in: VertexOutput) -> vec3<f32> {
  let n = normalize(in.normal);
  let l = normalize(u.sun_dir.xyz);
  let diffuse = max(dot(n, l), 0.0) * u.lighting.x;
  let extent = vec2<f32>(u.lighting.w, u.terrain_extent_z);
  let uv = clamp(in.world_pos.xz / extent, vec2<f32>(0.0), vec2<f32>(1.0));
  let sun_vis = textureSampleLevel(sun_vis_tex, sun_vis_sampler, uv, 0.0).r;
  let shadow = mix(1.0, sun_vis, u.lighting.z);
  let light = u.lighting.y + diffuse * shadow;
  var rgb = in.color.rgb * light;
  if (u.selected_feature_id != 0u && in.feature_id == u.selected_feature_id) {
    rgb = mix(rgb, u.highlight_color.rgb, u.highlight_color.a);
  }
  return rgb;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
  return vec4<f32>(shade(in), in.color.a * u.layer_params.x);
}

struct OitOutput {
  @location(0) accum: vec4<f32>,
  // Revealage target (R16Float): only the first channel is stored; the
  // alpha channel carries the coverage for the blend factor.
  @location(1) reveal: vec4<f32>,
};

@fragment
fn fs_main_oit(in: VertexOutput) -> OitOutput {
  let rgb = shade(in);
  let alpha = in.color.a * u.layer_params.x;
  let clip_z = in.clip_position.z;
  let depth_weight = clamp(pow(1.0 - clip_z, 3.0), 0.01, 1.0);
  let weight = alpha * depth_weight * 8.0 + 0.01;
  var out: OitOutput;
  out.accum = vec4<f32>(rgb * alpha * weight, alpha * weight);
  out.reveal = vec4<f32>(alpha);
  return out;
}
