// Scene ambient occlusion: linear depth from the main pass, hemisphere or
// GTAO occlusion, a depth-aware blur, and the composite over the colour.
// The module is the screen-space camera block, a newline and this text.

#include "../screen_space/ssao_settings.chunk.wgsl"

const PI: f32 = 3.14159265;

@group(0) @binding(0) var depth_texture: texture_2d<f32>;
@group(0) @binding(1) var hzb_texture: texture_2d<f32>;
@group(0) @binding(2) var normal_texture: texture_2d<f32>;
@group(0) @binding(3) var noise_texture: texture_2d<f32>;
@group(0) @binding(4) var noise_sampler: sampler;
@group(0) @binding(5) var ao_output: texture_storage_2d<r32float, write>;
@group(0) @binding(6) var<uniform> settings: SsaoSettings;
@group(0) @binding(7) var<uniform> camera: CameraParams;

fn ign(p: vec2<f32>) -> f32 {
  return fract(52.9829189 * fract(0.06711056 * p.x + 0.00583715 * p.y));
}

fn view_position(uv: vec2<f32>, depth: f32) -> vec3<f32> {
  let ndc = vec2<f32>(uv.x * 2.0 - 1.0, (1.0 - uv.y) * 2.0 - 1.0);
  let p = camera.proj_matrix;
  return vec3<f32>(ndc.x / p[0][0] * depth, ndc.y / p[1][1] * depth, -depth);
}

fn depth_at(uv: vec2<f32>, dims: vec2<f32>) -> f32 {
  let texel = clamp(vec2<i32>(uv * dims), vec2<i32>(0), vec2<i32>(dims) - vec2<i32>(1));
  return textureLoad(depth_texture, texel, 0).r;
}

fn hemisphere(pixel: vec2<f32>, uv: vec2<f32>, dims: vec2<f32>, pos: vec3<f32>, depth: f32, n: vec3<f32>) -> f32 {
  let frame = f32(settings.frame_index);
  let noise_angle = ign(pixel + vec2<f32>(frame, frame * 1664525.0)) * 2.0 * PI;
  var up = vec3<f32>(0.0, 1.0, 0.0);
  if (abs(n.y) >= 0.99) {
    up = vec3<f32>(0.0, 0.0, 1.0);
  }
  let tangent = normalize(cross(up, n));
  let bitangent = cross(n, tangent);
  let count = max(settings.num_samples, 1u);
  let local_bias = settings.bias + 0.5 * depth / max(settings.proj_scale, 1e-4);
  var occlusion = 0.0;
  for (var i = 0u; i < count; i = i + 1u) {
    let alpha = (f32(i) + 0.5) / f32(count);
    let angle = alpha * 4.0 * 2.0 * PI + noise_angle;
    let r = sqrt(alpha);
    let dir = vec3<f32>(cos(angle) * r, sin(angle) * r, sqrt(1.0 - alpha));
    let sample_pos = pos + (tangent * dir.x + bitangent * dir.y + n * dir.z) * settings.radius;
    let clip = camera.proj_matrix * vec4<f32>(sample_pos, 1.0);
    if (clip.w <= 0.0) {
      continue;
    }
    let ndc = clip.xy / clip.w;
    let suv = vec2<f32>(ndc.x * 0.5 + 0.5, 1.0 - (ndc.y * 0.5 + 0.5));
    if (any(suv < vec2<f32>(0.0)) || any(suv > vec2<f32>(1.0))) {
      continue;
    }
    let sample_depth = depth_at(suv, dims);
    let hit = view_position(suv, sample_depth);
    let range = smoothstep(0.0, 1.0, settings.radius / max(distance(pos, hit), 1e-4));
    if (sample_depth + local_bias < -sample_pos.z) {
      occlusion = occlusion + range;
    }
  }
  let ao = 1.0 - clamp(occlusion / f32(count) * settings.intensity, 0.0, 1.0);
  return clamp(ao, settings.ao_min, 1.0);
}

fn gtao(pixel: vec2<f32>, uv: vec2<f32>, dims: vec2<f32>, pos: vec3<f32>, depth: f32, n: vec3<f32>) -> f32 {
  let frame = f32(settings.frame_index);
  let noise = ign(pixel + vec2<f32>(frame * 747796405.0, frame * 2891336453.0));
  let directions = max(settings.num_samples / 4u, 2u);
  let screen_radius = settings.radius * settings.proj_scale / max(depth, 1e-4);
  var visibility = 0.0;
  for (var d = 0u; d < directions; d = d + 1u) {
    let angle = f32(d) / f32(directions) * PI + noise * 2.0 * PI;
    let dir = vec2<f32>(cos(angle), sin(angle));
    var horizon = -1.0;
    for (var s = 1u; s <= 4u; s = s + 1u) {
      let suv = uv + dir * (screen_radius * f32(s) / 4.0) * settings.inv_resolution;
      if (any(suv < vec2<f32>(0.0)) || any(suv > vec2<f32>(1.0))) {
        continue;
      }
      let offset = view_position(suv, depth_at(suv, dims)) - pos;
      let len = length(offset);
      if (len <= 1e-6) {
        continue;
      }
      let falloff = 1.0 - clamp(len / settings.radius, 0.0, 1.0);
      horizon = max(horizon, dot(offset / len, n) * falloff);
    }
    let h = acos(clamp(horizon, -1.0, 1.0));
    visibility = visibility + sin(h) - h * cos(h) + PI / 2.0;
  }
  visibility = visibility / (f32(directions) * PI);
  let ao = 1.0 - clamp(visibility * settings.intensity, 0.0, 1.0);
  return clamp(ao, settings.ao_min, 1.0);
}

@compute @workgroup_size(8, 8, 1)
fn cs_ssao(@builtin(global_invocation_id) id: vec3<u32>) {
  let size = textureDimensions(depth_texture);
  if (id.x >= size.x || id.y >= size.y) {
    return;
  }
  let dims = vec2<f32>(size);
  let pixel = vec2<f32>(id.xy);
  let uv = (pixel + 0.5) / dims;
  let depth = textureLoad(depth_texture, vec2<i32>(id.xy), 0).r;
  if (depth <= 1e-6) {
    textureStore(ao_output, vec2<i32>(id.xy), vec4<f32>(1.0));
    return;
  }
  let pos = view_position(uv, depth);
  // The main pass stores world normals; the kernel works in view space.
  let world_n = textureLoad(normal_texture, vec2<i32>(id.xy), 0).xyz * 2.0 - 1.0;
  let n = normalize((camera.view_matrix * vec4<f32>(world_n, 0.0)).xyz);
  var ao: f32;
  if (settings.technique == 1u) {
    ao = gtao(pixel, uv, dims, pos, depth, n);
  } else {
    ao = hemisphere(pixel, uv, dims, pos, depth, n);
  }
  textureStore(ao_output, vec2<i32>(id.xy), vec4<f32>(ao, 0.0, 0.0, 1.0));
}

// Linear view depth (the alpha of the main pass's normal target) as the
// kernel's depth input.
@group(0) @binding(0) var depth_source: texture_2d<f32>;
@group(0) @binding(1) var depth_output: texture_storage_2d<r32float, write>;

@compute @workgroup_size(8, 8, 1)
fn cs_ssao_linear_depth(@builtin(global_invocation_id) id: vec3<u32>) {
  let size = textureDimensions(depth_output);
  if (id.x >= size.x || id.y >= size.y) {
    return;
  }
  let depth = textureLoad(depth_source, vec2<i32>(id.xy), 0).a;
  textureStore(depth_output, vec2<i32>(id.xy), vec4<f32>(depth, 0.0, 0.0, 1.0));
}

@group(0) @binding(0) var blur_input: texture_2d<f32>;
@group(0) @binding(1) var blur_output: texture_storage_2d<r32float, write>;
@group(0) @binding(2) var<uniform> blur_settings: SsaoSettings;
@group(0) @binding(3) var blur_depth: texture_2d<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_ssao_blur(@builtin(global_invocation_id) id: vec3<u32>) {
  let size = textureDimensions(blur_input);
  if (id.x >= size.x || id.y >= size.y) {
    return;
  }
  let centre = textureLoad(blur_depth, vec2<i32>(id.xy), 0).a;
  var sum = 0.0;
  var weight = 0.0;
  for (var dy = -3; dy <= 3; dy = dy + 1) {
    for (var dx = -3; dx <= 3; dx = dx + 1) {
      let p = vec2<i32>(id.xy) + vec2<i32>(dx, dy);
      if (any(p < vec2<i32>(0)) || any(p >= vec2<i32>(size))) {
        continue;
      }
      let d = textureLoad(blur_depth, p, 0).a - centre;
      let w = exp(-d * d / (2.0 * 0.01 * 0.01));
      sum = sum + textureLoad(blur_input, p, 0).r * w;
      weight = weight + w;
    }
  }
  textureStore(blur_output, vec2<i32>(id.xy), vec4<f32>(sum / max(weight, 1e-6), 0.0, 0.0, 1.0));
}

@group(0) @binding(0) var composite_color: texture_2d<f32>;
@group(0) @binding(1) var composite_output: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(2) var composite_ao: texture_2d<f32>;
@group(0) @binding(3) var<uniform> composite_params: vec4<f32>;

@compute @workgroup_size(8, 8, 1)
fn cs_ssao_composite(@builtin(global_invocation_id) id: vec3<u32>) {
  let size = textureDimensions(composite_color);
  if (id.x >= size.x || id.y >= size.y) {
    return;
  }
  let colour = textureLoad(composite_color, vec2<i32>(id.xy), 0);
  let occlusion = 1.0 - textureLoad(composite_ao, vec2<i32>(id.xy), 0).r;
  let factor = 1.0 - occlusion * composite_params.x;
  textureStore(composite_output, vec2<i32>(id.xy), vec4<f32>(colour.rgb * factor, colour.a));
}
