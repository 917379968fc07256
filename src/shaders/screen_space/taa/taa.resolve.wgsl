// TAA resolve: the history reprojected by the velocity target, clipped to a
// YCoCg variance box of the current neighbourhood, blended with the current
// colour into the other history slot.

struct TaaSettings {
  resolution: vec2<f32>,
  jitter_offset: vec2<f32>,
  history_weight: f32,
  clamp_gamma: f32,
  motion_scale: f32,
  frame_index: u32,
}

@group(0) @binding(0) var current_color: texture_2d<f32>;
@group(0) @binding(1) var history_color: texture_2d<f32>;
@group(0) @binding(2) var velocity_tex: texture_2d<f32>;
@group(0) @binding(3) var depth_tex: texture_2d<f32>;
@group(0) @binding(4) var linear_sampler: sampler;
@group(0) @binding(5) var<uniform> settings: TaaSettings;
@group(0) @binding(6) var output_tex: texture_storage_2d<rgba16float, write>;

fn rgb_to_ycocg(c: vec3<f32>) -> vec3<f32> {
  let y = 0.25 * c.r + 0.5 * c.g + 0.25 * c.b;
  return vec3<f32>(y, 0.5 * c.r - 0.5 * c.b, -0.25 * c.r + 0.5 * c.g - 0.25 * c.b);
}

fn ycocg_to_rgb(c: vec3<f32>) -> vec3<f32> {
  return vec3<f32>(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z);
}

@compute @workgroup_size(8, 8, 1)
fn taa_resolve(@builtin(global_invocation_id) gid: vec3<u32>) {
  let p = vec2<i32>(gid.xy);
  let dims = vec2<i32>(textureDimensions(current_color, 0));
  if (p.x >= dims.x || p.y >= dims.y) {
    return;
  }
  let texel = 1.0 / settings.resolution;
  let uv = (vec2<f32>(p) + vec2<f32>(0.5, 0.5)) / settings.resolution;
  let unjittered = uv - settings.jitter_offset / settings.resolution;
  let current = textureSampleLevel(current_color, linear_sampler, unjittered, 0.0);

  let velocity = textureLoad(velocity_tex, p, 0).rg;
  let history_uv = uv - 2.0 * velocity;
  let history_valid = all(history_uv >= vec2<f32>(0.0, 0.0)) && all(history_uv <= vec2<f32>(1.0, 1.0));
  let history = rgb_to_ycocg(textureSampleLevel(history_color, linear_sampler, history_uv, 0.0).rgb);

  var m1 = vec3<f32>(0.0);
  var m2 = vec3<f32>(0.0);
  for (var dy = -1; dy <= 1; dy = dy + 1) {
    for (var dx = -1; dx <= 1; dx = dx + 1) {
      let tap = unjittered + vec2<f32>(f32(dx), f32(dy)) * texel;
      let s = textureSampleLevel(current_color, linear_sampler, tap, 0.0);
      let c = rgb_to_ycocg(s.rgb);
      m1 = m1 + c;
      m2 = m2 + c * c;
    }
  }
  m1 = m1 / 9.0;
  m2 = m2 / 9.0;
  let sigma = sqrt(max(m2 - m1 * m1, vec3<f32>(0.0)));
  let box_min = m1 - settings.clamp_gamma * sigma;
  let box_max = m1 + settings.clamp_gamma * sigma;

  let centre = (box_max + box_min) * 0.5;
  let extent = (box_max - box_min) * 0.5 + vec3<f32>(0.0001);
  let v = history - centre;
  let a = abs(v / extent);
  let m = max(a.x, max(a.y, a.z));
  var clipped = history;
  if (m > 1.0) {
    clipped = centre + v / m;
  }

  let motion = length(velocity) * settings.motion_scale;
  let factor = clamp(1.0 - motion, 0.0, 1.0);
  var w = 0.0;
  if (history_valid) {
    w = settings.history_weight * factor;
  }
  textureStore(output_tex, p, vec4<f32>(mix(current.rgb, ycocg_to_rgb(clipped), w), current.a));
}
