// The scene mesh into the three G-buffer targets: view-space normal and
// roughness, albedo and metallic, linear view depth.

struct Camera {
  view: mat4x4<f32>,  // view x model
  proj: mat4x4<f32>,
};

@group(0) @binding(0) var<uniform> uCam: Camera;
@group(0) @binding(1) var tAlbedo: texture_2d<f32>;
@group(0) @binding(2) var sAlbedo: sampler;

struct VSIn {
  @location(0) pos: vec3<f32>,
  @location(1) nrm: vec3<f32>,
  @location(2) uv: vec2<f32>,
  @location(3) rough_metal: vec2<f32>,
};

struct VSOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) v_nrm_vs: vec3<f32>,
  @location(1) v_depth_vs: f32,
  @location(2) v_uv: vec2<f32>,
  @location(3) v_rough_metal: vec2<f32>,
};

struct FSOut {
  @location(0) normal_rgba: vec4<f32>,
  @location(1) albedo_rgba: vec4<f32>,
  @location(2) depth_r: f32,
};

// A normal under `view` (which carries the model's scale): the
// inverse-transpose of its 3x3 part, as the cofactor matrix up to the
// determinant's sign. Equals the plain product for rotations and uniform
// scales.
fn normal_to_view(n: vec3<f32>) -> vec3<f32> {
  let a = uCam.view[0].xyz;
  let b = uCam.view[1].xyz;
  let c = uCam.view[2].xyz;
  let cof = cross(b, c) * n.x + cross(c, a) * n.y + cross(a, b) * n.z;
  return select(cof, -cof, dot(a, cross(b, c)) < 0.0);
}

@vertex
fn vs_main(in: VSIn) -> VSOut {
  let pos_vs = uCam.view * vec4<f32>(in.pos, 1.0);
  var out: VSOut;
  out.clip = uCam.proj * pos_vs;
  out.v_nrm_vs = normalize(normal_to_view(in.nrm));
  out.v_depth_vs = -pos_vs.z;
  out.v_uv = in.uv;
  out.v_rough_metal = in.rough_metal;
  return out;
}

@fragment
fn fs_main(in: VSOut) -> FSOut {
  let n = normalize(in.v_nrm_vs);
  let colour = textureSample(tAlbedo, sAlbedo, in.v_uv);
  var out: FSOut;
  out.normal_rgba = vec4<f32>(n * 0.5 + 0.5, clamp(in.v_rough_metal.x, 0.0, 1.0));
  out.albedo_rgba = vec4<f32>(colour.rgb, clamp(in.v_rough_metal.y, 0.0, 1.0));
  out.depth_r = in.v_depth_vs;
  return out;
}
