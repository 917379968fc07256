// Lit extruded text meshes in the Scene's main pass. Each draw binds its own
// MeshUniforms block at a dynamic offset.

struct MeshUniforms {
  model: mat4x4<f32>,
  view: mat4x4<f32>,
  proj: mat4x4<f32>,
  color: vec4<f32>,
  light_dir_ws: vec4<f32>,  // xyz: direction the light travels; w: intensity
  mr: vec2<f32>,            // metallic, roughness
  _pad_mr: vec2<f32>,
};

@group(0) @binding(0) var<uniform> u: MeshUniforms;

struct VsIn {
  @location(0) position: vec3<f32>,
  @location(1) normal: vec3<f32>,
};

struct VsOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) world_normal: vec3<f32>,
};

@vertex
fn vs_main(in: VsIn) -> VsOut {
  let world = u.model * vec4<f32>(in.position, 1.0);
  var out: VsOut;
  out.world_normal = normalize((u.model * vec4<f32>(in.normal, 0.0)).xyz);
  out.clip = u.proj * u.view * world;
  return out;
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
  let n = normalize(in.world_normal);
  let l = normalize(u.light_dir_ws.xyz);
  let ndotl = max(dot(n, -l), 0.0);
  let intensity = max(u.light_dir_ws.w, 0.0);
  let metallic = clamp(u.mr.x, 0.0, 1.0);
  let roughness = clamp(u.mr.y, 0.04, 1.0);
  let shininess = mix(8.0, 64.0, 1.0 - roughness);
  let spec = pow(ndotl, shininess) * metallic;
  let diffuse = u.color.rgb * (0.2 + 0.7 * ndotl * intensity);
  let specular = mix(vec3<f32>(0.04), u.color.rgb, metallic) * spec * intensity;
  return vec4<f32>(diffuse + specular, u.color.a);
}
