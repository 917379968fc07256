// SSR trace: the mirrored view ray marched through the linear depth with
// adaptive steps, bisection on a sign change and a grazing fallback.
// Output: hit UV, steps used / max steps, hit mask. A grazing-fallback
// sample keeps its UV but counts as a miss.

@group(0) @binding(0) var depth_texture: texture_2d<f32>;
@group(0) @binding(1) var normal_texture: texture_2d<f32>;
@group(0) @binding(2) var hit_output: texture_storage_2d<rgba16float, write>;
@group(0) @binding(3) var<uniform> settings: SsrSettings;
@group(0) @binding(4) var<uniform> camera: CameraParams;
@group(0) @binding(5) var<storage, read_write> counters: SsrCounters;

fn scene_depth(uv: vec2<f32>) -> f32 {
  let size = vec2<f32>(textureDimensions(depth_texture, 0));
  let p = vec2<i32>(clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)) * (size - 1.0));
  return textureLoad(depth_texture, p, 0).r;
}

@compute @workgroup_size(8, 8, 1)
fn cs_trace(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(depth_texture, 0);
  if (gid.x >= dims.x || gid.y >= dims.y) {
    return;
  }
  let pixel = vec2<i32>(gid.xy);
  let depth = textureLoad(depth_texture, pixel, 0).r;
  if (depth <= 0.0) {
    textureStore(hit_output, pixel, vec4<f32>(0.0));
    return;
  }
  atomicAdd(&counters.rays, 1u);
  let uv = (vec2<f32>(gid.xy) + 0.5) * settings.inv_resolution;
  let nsample = textureLoad(normal_texture, pixel, 0);
  let n = decode_normal(nsample);
  let roughness = clamp(nsample.a, 0.0, 1.0);
  let position = view_position_with(camera.proj_matrix, uv, depth);
  let bias = (settings.thickness * 0.35 + 0.0015) +
             (0.25 * settings.inv_resolution.x + 0.25 * settings.inv_resolution.y);
  let origin = position + n * bias;
  let view_dir = normalize(-origin);
  let r = normalize(reflect(-view_dir, n));
  if (r.z >= -0.05) {
    textureStore(hit_output, pixel, vec4<f32>(0.0));
    atomicAdd(&counters.misses, 1u);
    atomicAdd(&counters.total_steps, 1u);
    return;
  }
  let max_steps = max(settings.max_steps, 1u);
  let cos_nr = clamp(abs(dot(n, r)), 0.0, 1.0);
  let dist = settings.max_distance * mix(1.4, 1.0, cos_nr);
  let base_step = dist / f32(max_steps);
  let adaptive = max(base_step * mix(0.35, 1.15, cos_nr), 0.01);
  let thick = (settings.thickness + 0.0025) * mix(1.0, 2.25, 1.0 - cos_nr) * mix(0.9, 1.6, roughness);

  var travelled = min(dist, max(thick * 0.35, base_step * 0.35) + 0.001);
  var hit_uv = uv;
  var mask = 0.0;
  var steps_norm = 0.0;
  var steps_taken = 0u;
  var have_prev = false;
  var prev_travelled = 0.0;
  var prev_diff = 0.0;
  for (var i = 0u; i < max_steps; i = i + 1u) {
    let sp = origin + r * travelled;
    if (sp.z >= -0.001) {
      steps_taken = i + 1u;
      break;
    }
    let suv = project_with(camera.proj_matrix, sp);
    if (!on_screen(suv)) {
      steps_taken = i + 1u;
      break;
    }
    let sd = scene_depth(suv);
    if (sd <= 0.0) {
      travelled = travelled + adaptive;
      continue;
    }
    let ray_depth = -sp.z;
    let tolerance = thick + 0.015 * ray_depth + 0.001 * dist;
    let diff = sd - ray_depth;
    var found = abs(diff) <= tolerance;
    var resolved = suv;
    if (!found && have_prev && diff * prev_diff < 0.0) {
      var t_near = prev_travelled;
      var t_far = travelled;
      if (prev_diff < 0.0) {
        t_near = travelled;
        t_far = prev_travelled;
      }
      for (var k = 0; k < 5; k = k + 1) {
        let mid = (t_near + t_far) * 0.5;
        let mp = origin + r * mid;
        let muv = project_with(camera.proj_matrix, mp);
        if (!on_screen(muv)) {
          t_far = mid;
          continue;
        }
        let md = scene_depth(muv);
        if (md <= 0.0) {
          t_far = mid;
          continue;
        }
        let mid_diff = md - (-mp.z);
        if (abs(mid_diff) <= tolerance) {
          found = true;
          resolved = muv;
          break;
        }
        if (mid_diff > 0.0) {
          t_near = mid;
        } else {
          t_far = mid;
        }
      }
    }
    if (found) {
      hit_uv = resolved;
      mask = 1.0;
      steps_taken = i + 1u;
      steps_norm = f32(steps_taken) / f32(max_steps);
      atomicAdd(&counters.hits, 1u);
      atomicAdd(&counters.total_steps, steps_taken);
      break;
    }
    have_prev = true;
    prev_travelled = travelled;
    prev_diff = diff;
    let ratio = clamp(ray_depth / max(dist, 1e-3), 0.0, 1.0);
    travelled = travelled + adaptive * mix(0.85, 1.15, ratio);
    if (travelled > dist) {
      steps_taken = i + 1u;
      break;
    }
  }
  if (mask < 0.5 && 1.0 - cos_nr > 0.75) {
    let g = normalize(r + n * 0.35);
    let guv = project_with(camera.proj_matrix, origin + g * (dist * 0.3));
    if (on_screen(guv)) {
      // Shown like a hit, counted as a miss: no intersection was found.
      hit_uv = clamp(guv, vec2<f32>(0.0), vec2<f32>(1.0));
      mask = 1.0;
      if (steps_taken == 0u) {
        steps_taken = max_steps;
      }
      steps_norm = f32(steps_taken) / f32(max_steps);
      atomicAdd(&counters.misses, 1u);
      atomicAdd(&counters.total_steps, steps_taken);
      textureStore(hit_output, pixel, vec4<f32>(hit_uv, steps_norm, mask));
      return;
    }
  }
  if (mask < 0.5) {
    atomicAdd(&counters.misses, 1u);
    if (steps_taken == 0u) {
      steps_taken = max_steps;
    }
    atomicAdd(&counters.total_steps, steps_taken);
  }
  textureStore(hit_output, pixel, vec4<f32>(hit_uv, steps_norm, mask));
}
