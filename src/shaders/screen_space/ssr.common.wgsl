// Shared part of the SSR passes: settings, counters and the view-space
// helpers. Each SSR module is the camera block, this text and its pass,
// joined by newlines.

struct SsrSettings {
  max_steps: u32,
  thickness: f32,
  max_distance: f32,
  intensity: f32,
  inv_resolution: vec2<f32>,
  _pad: vec2<f32>,
}

struct SsrCounters {
  rays: atomic<u32>,
  hits: atomic<u32>,
  total_steps: atomic<u32>,
  misses: atomic<u32>,
  miss_ibl_samples: atomic<u32>,
}

fn decode_normal(n: vec4<f32>) -> vec3<f32> {
  return normalize(n.xyz * 2.0 - 1.0);
}

// The view-space point at linear depth d that `proj` maps back to uv.
fn view_position_with(proj: mat4x4<f32>, uv: vec2<f32>, d: f32) -> vec3<f32> {
  let ndc = vec2<f32>(uv.x * 2.0 - 1.0, (1.0 - uv.y) * 2.0 - 1.0);
  let f = vec2<f32>(proj[0][0], proj[1][1]);
  let c = vec2<f32>(proj[2][0], proj[2][1]);
  let xy = (ndc + c) / f;
  return vec3<f32>(xy * d, -d);
}

fn project_with(proj: mat4x4<f32>, p: vec3<f32>) -> vec2<f32> {
  let clip = proj * vec4<f32>(p, 1.0);
  let ndc = clip.xyz / clip.w;
  return vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

fn on_screen(uv: vec2<f32>) -> bool {
  return uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0;
}
