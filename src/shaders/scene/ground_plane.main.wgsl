// Ground plane: a flat quad with grid lines, distance fades and a fixed light.
// VsIn comes from feature_vertex.chunk.wgsl, joined in front of this text.

struct GroundPlaneUniforms {
  view_proj: mat4x4<f32>,
  world_transform: mat4x4<f32>,
  plane_params: vec4<f32>,             // size, height, grid on, z bias
  grid_params: vec4<f32>,              // major spacing, minor spacing, major width, minor width
  color_params: vec4<f32>,             // albedo, alpha
  grid_color_params: vec4<f32>,        // major colour, alpha
  minor_grid_color_params: vec4<f32>,  // minor colour, alpha
  fade_params: vec4<f32>,              // fade distance, power, grid fade distance, power
};

struct InfinitePlaneUniforms {
  view_proj: mat4x4<f32>,
  inv_view_proj: mat4x4<f32>,
  camera_pos: vec4<f32>,    // w: plane height
  plane_normal: vec4<f32>,  // w: enabled
  grid_params: vec4<f32>,
  color_params: vec4<f32>,
  grid_color: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: GroundPlaneUniforms;

struct VsOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) world: vec3<f32>,
  @location(1) uv: vec2<f32>,
  @location(2) normal: vec3<f32>,
  @location(3) view_distance: f32,
};

@vertex
fn vs_main(in: VsIn) -> VsOut {
  var out: VsOut;
  let world = (u.world_transform * vec4<f32>(in.position, 1.0)).xyz;
  var clip = u.view_proj * vec4<f32>(world, 1.0);
  clip.z = clip.z - u.plane_params.w * clip.w;
  out.clip = clip;
  out.world = world;
  out.uv = in.uv;
  out.normal = normalize((u.world_transform * vec4<f32>(in.normal, 0.0)).xyz);
  out.view_distance = length(world);
  return out;
}

fn fade(d: f32, limit: f32, power: f32) -> f32 {
  if (limit <= 0.0) {
    return 1.0;
  }
  return pow(clamp(1.0 - d / limit, 0.0, 1.0), power);
}

fn line_mask(g: vec2<f32>, spacing: f32, width: f32) -> f32 {
  let q = g / spacing;
  let d = abs(fract(q - 0.5) - 0.5) / fwidth(q);
  let l = min(d.x, d.y);
  return 1.0 - min(l * width, 1.0);
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
  var colour = u.color_params.rgb;
  var alpha = u.color_params.a;
  // The distance of the fragment itself: interpolated from the quad's four
  // corners it would be about 707 everywhere and fade the whole plane out.
  let distance = length(in.world);
  let plane_fade = fade(distance, u.fade_params.x, u.fade_params.y);
  // Derivatives in uniform control flow; the grid switch only selects.
  let major = line_mask(in.world.xz, u.grid_params.x, u.grid_params.z);
  let minor = line_mask(in.world.xz, u.grid_params.y, u.grid_params.w);
  if (u.plane_params.z > 0.5) {
    let grid_fade = fade(distance, u.fade_params.z, u.fade_params.w);
    let a_major = u.grid_color_params.a * major * grid_fade;
    colour = mix(colour, u.grid_color_params.rgb, a_major);
    let a_minor = u.minor_grid_color_params.a * minor * (1.0 - major) * grid_fade;
    colour = mix(colour, u.minor_grid_color_params.rgb, a_minor);
    alpha = max(alpha, max(a_major, a_minor));
  }
  alpha = alpha * plane_fade;
  let l = normalize(vec3<f32>(0.3, 0.8, 0.2));
  colour = colour * max(dot(in.normal, l), 0.2);
  return vec4<f32>(colour, alpha);
}

@vertex
fn vs_infinite_plane(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}

@fragment
fn fs_infinite_plane() -> @location(0) vec4<f32> {
  discard;
  return vec4<f32>(0.0);
}
