// Depth of field: thin-lens circle of confusion over the main pass's linear
// view depth (the alpha of the normal target); a gather with Poisson or
// hexagonal taps, or a separable horizontal and vertical blur; and the copy
// of the result back into the colour target.

struct DofUniforms {
  aperture: f32,
  focus_distance: f32,
  focal_length: f32,
  sensor_size: f32,
  blur_radius_scale: f32,
  max_blur_radius: f32,
  sample_count: u32,
  quality_level: u32,
  near_transition_range: f32,
  far_transition_range: f32,
  coc_bias: f32,
  bokeh_rotation: f32,
  screen_size: vec2<f32>,
  inv_screen_size: vec2<f32>,
  debug_mode: u32,
  show_coc: u32,
  tilt_pitch: f32,
  tilt_yaw: f32,
};

@group(0) @binding(0) var<uniform> dof_params: DofUniforms;
@group(0) @binding(1) var color_texture: texture_2d<f32>;
@group(0) @binding(2) var depth_texture: texture_2d<f32>;
@group(0) @binding(3) var color_sampler: sampler;
@group(0) @binding(4) var dof_output: texture_storage_2d<rgba16float, write>;

const POISSON = array<vec2<f32>, 16>(
  vec2<f32>(-0.94201624, -0.39906216), vec2<f32>(0.94558609, -0.76890725),
  vec2<f32>(-0.094184101, -0.92938870), vec2<f32>(0.34495938, 0.29387760),
  vec2<f32>(-0.91588581, 0.45771432), vec2<f32>(-0.81544232, -0.87912464),
  vec2<f32>(-0.38277543, 0.27676845), vec2<f32>(0.97484398, 0.75648379),
  vec2<f32>(0.44323325, -0.97511554), vec2<f32>(0.53742981, -0.47373420),
  vec2<f32>(-0.26496911, -0.41893023), vec2<f32>(0.79197514, 0.19090188),
  vec2<f32>(-0.24188840, 0.99706507), vec2<f32>(-0.81409955, 0.91437590),
  vec2<f32>(0.19984126, 0.78641367), vec2<f32>(0.14383161, -0.14100790));

const HEX = array<vec2<f32>, 7>(
  vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 0.0), vec2<f32>(0.5, 0.866025), vec2<f32>(-0.5, 0.866025),
  vec2<f32>(-1.0, 0.0), vec2<f32>(-0.5, -0.866025), vec2<f32>(0.5, -0.866025));

fn depth_at(uv: vec2<f32>) -> f32 {
  let size = vec2<i32>(textureDimensions(depth_texture));
  let texel = clamp(vec2<i32>(floor(uv * vec2<f32>(size))), vec2<i32>(0), size - vec2<i32>(1));
  return textureLoad(depth_texture, texel, 0).a;
}

fn colour_at(uv: vec2<f32>) -> vec4<f32> {
  return textureSampleLevel(color_texture, color_sampler, uv, 0.0);
}

fn coc(d: f32) -> f32 {
  let p = dof_params;
  let denom = d * (p.focus_distance + p.focal_length);
  if (denom < 0.001) {
    return 0.0;
  }
  let c = p.aperture * p.focal_length * abs(d - p.focus_distance) / denom;
  return clamp(c * p.sensor_size * p.blur_radius_scale + p.coc_bias, 0.0, p.max_blur_radius);
}

struct Accum {
  colour: vec3<f32>,
  weight: f32,
};

fn bilateral_tap(acc: ptr<function, Accum>, uv: vec2<f32>, offset: vec2<f32>, radius: f32, d: f32) {
  let t = dof_params.bokeh_rotation;
  let rotated = vec2<f32>(offset.x * cos(t) - offset.y * sin(t), offset.x * sin(t) + offset.y * cos(t));
  let s = uv + rotated * radius * dof_params.inv_screen_size;
  if (any(s < vec2<f32>(0.0)) || any(s > vec2<f32>(1.0))) {
    return;
  }
  let w = exp(-abs(depth_at(s) - d) * 10.0);
  (*acc).colour = (*acc).colour + colour_at(s).rgb * w;
  (*acc).weight = (*acc).weight + w;
}

fn blurred(acc: Accum) -> vec4<f32> {
  if (acc.weight <= 0.0) {
    return vec4<f32>(0.0, 0.0, 0.0, 1.0);
  }
  return vec4<f32>(acc.colour / acc.weight, 1.0);
}

fn gather_poisson(uv: vec2<f32>, radius: f32, d: f32) -> vec4<f32> {
  var acc = Accum(vec3<f32>(0.0), 0.0);
  let n = min(dof_params.sample_count, 16u);
  var taps = POISSON;
  for (var i = 0u; i < n; i = i + 1u) {
    bilateral_tap(&acc, uv, taps[i], radius, d);
  }
  return blurred(acc);
}

fn gather_hex(uv: vec2<f32>, radius: f32, d: f32) -> vec4<f32> {
  var acc = Accum(vec3<f32>(0.0), 0.0);
  let rings = max(1u, dof_params.quality_level + 1u);
  var points = HEX;
  for (var r = 0u; r < rings; r = r + 1u) {
    let scale = f32(r + 1u) / f32(rings);
    var first = 1u;
    if (r == 0u) {
      first = 0u;
    }
    for (var k = first; k < 7u; k = k + 1u) {
      bilateral_tap(&acc, uv, points[k] * scale, radius, d);
    }
  }
  return blurred(acc);
}

fn inside(id: vec3<u32>) -> bool {
  return i32(id.x) < i32(dof_params.screen_size.x) && i32(id.y) < i32(dof_params.screen_size.y);
}

@compute @workgroup_size(8, 8, 1)
fn cs_dof(@builtin(global_invocation_id) id: vec3<u32>) {
  if (!inside(id)) {
    return;
  }
  let p = dof_params;
  let uv = (vec2<f32>(id.xy) + 0.5) / p.screen_size;
  let d = depth_at(uv);
  let c = coc(d);
  var out: vec4<f32>;
  if (p.debug_mode == 1u) {
    let g = c / p.max_blur_radius;
    out = vec4<f32>(g, g, g, 1.0);
  } else if (p.debug_mode == 2u) {
    if (d < p.focus_distance - p.near_transition_range) {
      out = vec4<f32>(1.0, 0.0, 0.0, 1.0);
    } else if (d > p.focus_distance + p.far_transition_range) {
      out = vec4<f32>(0.0, 0.0, 1.0, 1.0);
    } else {
      out = vec4<f32>(0.0, 1.0, 0.0, 1.0);
    }
  } else {
    let base = colour_at(uv);
    out = base;
    if (c >= 0.5) {
      var b: vec4<f32>;
      if (p.quality_level <= 1u) {
        b = gather_poisson(uv, c, d);
      } else {
        b = gather_hex(uv, c, d);
      }
      out = mix(base, b, clamp((c - 0.5) / 2.0, 0.0, 1.0));
    }
    if (p.show_coc == 1u && p.debug_mode == 0u) {
      out = vec4<f32>(mix(out.rgb, vec3<f32>(1.0, 1.0, 0.0), c / p.max_blur_radius * 0.3), out.a);
    }
  }
  textureStore(dof_output, vec2<i32>(id.xy), out);
}

fn separable(id: vec3<u32>, axis: vec2<f32>) {
  if (!inside(id)) {
    return;
  }
  let p = dof_params;
  let uv = (vec2<f32>(id.xy) + 0.5) / p.screen_size;
  let c = coc(depth_at(uv));
  if (c < 0.5) {
    textureStore(dof_output, vec2<i32>(id.xy), colour_at(uv));
    return;
  }
  let step = min(c, p.max_blur_radius) / 4.0;
  var sum = vec3<f32>(0.0);
  var weight = 0.0;
  for (var i = -4; i <= 4; i = i + 1) {
    let s = uv + axis * (f32(i) * step) * p.inv_screen_size;
    let moving = dot(s, axis);
    if (moving < 0.0 || moving > 1.0) {
      continue;
    }
    let w = exp(-f32(i * i) * 0.25);
    sum = sum + colour_at(s).rgb * w;
    weight = weight + w;
  }
  textureStore(dof_output, vec2<i32>(id.xy), vec4<f32>(sum / max(weight, 1e-6), 1.0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_dof_separable_h(@builtin(global_invocation_id) id: vec3<u32>) {
  separable(id, vec2<f32>(1.0, 0.0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_dof_separable_v(@builtin(global_invocation_id) id: vec3<u32>) {
  separable(id, vec2<f32>(0.0, 1.0));
}

// The result into the colour target through its storage view.
@group(0) @binding(0) var resolve_input: texture_2d<f32>;
@group(0) @binding(1) var resolve_output: texture_storage_2d<rgba8unorm, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_dof_resolve(@builtin(global_invocation_id) id: vec3<u32>) {
  let size = textureDimensions(resolve_output);
  if (id.x >= size.x || id.y >= size.y) {
    return;
  }
  textureStore(resolve_output, vec2<i32>(id.xy), textureLoad(resolve_input, vec2<i32>(id.xy), 0));
}
