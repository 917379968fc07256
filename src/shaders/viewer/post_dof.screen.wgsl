// Depth of field: a thin-lens circle of confusion (or a tilt-shift band)
// from the depth buffer, blurred along one axis per pass with Gaussian taps.
// Every tap samples level 0, so the early return leaves no implicit
// derivative in non-uniform control flow.

struct Uniforms {
  screen_dims: vec4<f32>,    // width, height, 1 / width, 1 / height
  dof_params: vec4<f32>,     // focus distance, f-stop, focal length (mm), max blur radius (px)
  dof_params2: vec4<f32>,    // near, far, direction (0 horizontal, 1 vertical), taps per side
  camera_params: vec4<f32>,  // sensor height (mm), blur strength, tilt pitch, tilt yaw
};

@group(0) @binding(0) var color_tex: texture_2d<f32>;
@group(0) @binding(1) var depth_tex: texture_depth_2d;
@group(0) @binding(2) var samp: sampler;
@group(0) @binding(3) var<uniform> u: Uniforms;

fn circle_of_confusion(depth: f32, c: vec2<f32>) -> f32 {
  let near = u.dof_params2.x;
  let far = u.dof_params2.y;
  let z = near * far / (far - depth * (far - near));
  let pitch = u.camera_params.z;
  let yaw = u.camera_params.w;
  let tilt = abs(pitch) > 0.001 || abs(yaw) > 0.001;
  let F = u.dof_params.x;
  var focus = F;
  if (tilt) {
    focus = max(F + F * (c.y * tan(pitch) + c.x * tan(yaw)) * 0.5, 1.0);
  }
  let f = u.dof_params.z / 1000.0;
  let sensor = u.camera_params.x / 1000.0;
  let aperture = f / max(u.dof_params.y, 1.4);
  let denominator = z * max(focus - f, 0.001);
  var coc = abs(aperture * f * (z - focus) / denominator) * u.screen_dims.y / sensor;
  coc = coc * u.camera_params.y;
  if (tilt) {
    coc = smoothstep(0.0, 1.0, abs(c.y * sin(pitch) + c.x * sin(yaw))) * u.dof_params.w;
  }
  return clamp(coc, 0.0, u.dof_params.w);
}

@fragment
fn fs_main(in: FullscreenOut) -> @location(0) vec4<f32> {
  let w = i32(u.screen_dims.x);
  let h = i32(u.screen_dims.y);
  let xy = vec2<i32>(clamp(i32(in.uv.x * u.screen_dims.x), 0, max(w - 1, 0)),
                     clamp(i32(in.uv.y * u.screen_dims.y), 0, max(h - 1, 0)));
  let d = textureLoad(depth_tex, xy, 0);
  let coc = circle_of_confusion(d, (in.uv - 0.5) * 2.0);
  let base = textureSampleLevel(color_tex, samp, in.uv, 0.0);
  if (coc < 0.5) {
    return vec4<f32>(base.rgb, 1.0);
  }
  var direction = vec2<f32>(u.screen_dims.z, 0.0);
  if (u.dof_params2.z >= 0.5) {
    direction = vec2<f32>(0.0, u.screen_dims.w);
  }
  let n = max(i32(u.dof_params2.w), 1);
  let sigma = max(coc / 2.5, 1.0);
  var sum = vec4<f32>(0.0);
  var weights = 0.0;
  for (var i = -n; i <= n; i = i + 1) {
    let fi = f32(i);
    let p = clamp(in.uv + direction * fi * (coc / f32(n)), vec2<f32>(0.0), vec2<f32>(1.0));
    let wgt = exp(-0.5 * fi * fi / (sigma * sigma));
    sum = sum + textureSampleLevel(color_tex, samp, p, 0.0) * wgt;
    weights = weights + wgt;
  }
  let blurred = sum / max(weights, 0.001);
  return vec4<f32>(mix(base.rgb, blurred.rgb, smoothstep(0.5, 3.0, coc)), 1.0);
}
