// Volumetric fog over the terrain viewer's image: analytic uniform or
// height fog, or, with light shafts on, a ray march whose samples look
// towards the sun over the height map for terrain shadow. Sky pixels
// (depth > 0.999) and densities below 0.0001 pass the image through.

struct VolumetricsUniforms {
  inv_view_proj: mat4x4<f32>,
  camera_pos: vec4<f32>,
  near_far: vec4<f32>,        // near, far, density, height falloff
  scatter_absorb: vec4<f32>,  // scattering, absorption
  sun_direction: vec4<f32>,   // xyz, intensity
  shaft_params: vec4<f32>,    // shaft intensity, shafts on, steps, mode (0 uniform, 1 height)
  screen_dims: vec4<f32>,
  terrain_params: vec4<f32>,  // width, min height, height scale, height range
};

@group(0) @binding(0) var<uniform> u: VolumetricsUniforms;
@group(0) @binding(1) var color_tex: texture_2d<f32>;
@group(0) @binding(2) var color_sampler: sampler;
@group(0) @binding(3) var depth_tex: texture_depth_2d;
@group(0) @binding(4) var depth_sampler: sampler;
@group(0) @binding(5) var heightmap_tex: texture_2d<f32>;

fn terrain_extent() -> f32 {
  return u.terrain_params.w * u.terrain_params.z;
}

// uv has its origin at the top left, where clip-space y is +1.
fn world_position(uv: vec2<f32>, d: f32) -> vec3<f32> {
  let clip = vec4<f32>(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, d, 1.0);
  let w = u.inv_view_proj * clip;
  return w.xyz / w.w;
}

fn terrain_height(p: vec3<f32>) -> f32 {
  // x spans the raster's width and z its height; the larger is terrain width.
  let dims = vec2<i32>(textureDimensions(heightmap_tex));
  let uv = p.xz * f32(max(dims.x, dims.y)) / (vec2<f32>(dims) * u.terrain_params.x);
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) {
    return -99999.0;
  }
  let texel = min(vec2<i32>(uv * vec2<f32>(dims)), dims - vec2<i32>(1));
  let h = textureLoad(heightmap_tex, texel, 0).r;
  return (h - u.terrain_params.y) * u.terrain_params.z;
}

fn fog_density(p: vec3<f32>) -> f32 {
  let rho = u.near_far.z;
  if (u.shaft_params.w < 0.5) {
    return rho;
  }
  return rho * exp(-clamp(p.y / max(terrain_extent(), 1.0), 0.0, 2.0) * u.near_far.w * 5.0);
}

fn cornette_shanks(cos_theta: f32, g: f32) -> f32 {
  let g2 = g * g;
  return 1.5 * (1.0 - g2) * (1.0 + cos_theta * cos_theta) / ((2.0 + g2) * pow(1.0 + g2 - 2.0 * g * cos_theta, 1.5));
}

fn shaft_shadow(p: vec3<f32>, sun: vec3<f32>) -> f32 {
  let W = u.terrain_params.x;
  let H = terrain_extent();
  let dist = max(W * 0.6, H * 2.5);
  let step = dist / 24.0;
  let offset = W * 0.003;
  var occlusion = 0.0;
  var partial = 0.0;
  for (var i = 0; i < 24; i = i + 1) {
    let q = p + sun * (offset + (f32(i) + 0.5) * step);
    let th = terrain_height(q);
    if (th > -90000.0) {
      let margin = q.y - th;
      if (margin < 0.0) {
        return 0.0;
      }
      if (margin < H * 0.05) {
        partial = max(partial, 1.0 - margin / (H * 0.05));
      }
    }
    occlusion = occlusion + fog_density(q) * step * 0.008 / max(W * 0.1, 100.0);
    if (occlusion > 2.5) {
      break;
    }
  }
  return exp(-occlusion * u.scatter_absorb.y * 4.0) * (1.0 - partial * 0.6);
}

fn ray_march(camera: vec3<f32>, r: vec3<f32>, L: f32) -> vec4<f32> {
  let sun = normalize(u.sun_direction.xyz);
  let S = u.sun_direction.w;
  let n = max(i32(u.shaft_params.z), 1);
  let step = L / f32(n);
  let coefficient = u.near_far.z * 100.0;
  let R = u.terrain_params.x * 0.5;
  let cos_theta = dot(r, sun);
  let core = smoothstep(0.6, 0.999, cos_theta);
  let halo = smoothstep(0.2, 0.8, cos_theta);
  let boost = core * 5.0 + halo * 2.0 + 1.0;
  let phase = cornette_shanks(cos_theta, clamp(u.scatter_absorb.x + 0.35, 0.0, 0.96));
  let jitter = fract(sin(r.x * 12.9898 + r.y * 78.233) * 43758.5453) * 0.5;
  var fog = 0.0;
  var light = 0.0;
  var shaft = 0.0;
  var shade = 0.0;
  for (var i = 0; i < n; i = i + 1) {
    let t = (f32(i) + 0.5 + jitter) * step;
    if (t >= L) {
      break;
    }
    let p = camera + r * t;
    let local = fog_density(p) * coefficient / max(R, 100.0);
    if (local < 0.00001) {
      continue;
    }
    let vis = shaft_shadow(p, sun);
    let T = 1.0 - fog;
    let primary = vis * phase * S * u.shaft_params.x * boost;
    let secondary = vis * 0.15 * S * (1.0 + halo * 0.5);
    let depth_factor = 1.0 - smoothstep(0.0, 1.0, t / max(L, 1.0)) * 0.3;
    shaft = shaft + (primary + secondary) * local * step * T * depth_factor * 2.5;
    light = light + vis * local * step * T;
    shade = shade + (1.0 - vis) * local * step * T;
    fog = fog + local * step * (1.0 + u.scatter_absorb.y) * (1.0 - fog);
    if (fog > 0.88) {
      fog = 0.88;
      break;
    }
  }
  let total = light + shade + 0.001;
  var colour = mix(vec3<f32>(0.65, 0.72, 0.85), vec3<f32>(1.0, 0.88, 0.65), light / total) +
               vec3<f32>(0.5, 0.6, 0.8) * (shade / total) * 0.15;
  let c = clamp(shaft, 0.0, 2.0);
  colour = colour + vec3<f32>(1.0, 0.95, 0.75) * c * 0.5;
  if (c > 1.0) {
    let b = (c - 1.0) * 0.2;
    colour = colour + vec3<f32>(b, 0.9 * b, 0.7 * b);
  }
  return vec4<f32>(clamp(colour, vec3<f32>(0.0), vec3<f32>(2.0)), fog);
}

@fragment
fn fs_main(in: FullscreenOut) -> @location(0) vec4<f32> {
  let scene = textureSampleLevel(color_tex, color_sampler, in.uv, 0.0).rgb;
  let rho = u.near_far.z;
  if (rho < 0.0001) {
    return vec4<f32>(scene, 1.0);
  }
  let d = textureSampleLevel(depth_tex, depth_sampler, in.uv, 0);
  if (d > 0.999) {
    return vec4<f32>(scene, 1.0);
  }
  let camera = u.camera_pos.xyz;
  let w = world_position(in.uv, d);
  let r = normalize(w - camera);
  let L = length(w - camera);
  if (u.shaft_params.y > 0.5) {
    let m = ray_march(camera, r, L);
    return vec4<f32>(mix(scene, m.rgb, m.a), 1.0);
  }
  let W = u.terrain_params.x;
  let H = terrain_extent();
  let hf = u.near_far.w;
  let n = L / max(W * 0.3, 100.0);
  let h = clamp(w.y / max(H, 1.0), -0.5, 2.5);
  let looking_down = r.y < -0.1;
  let horizon = 1.0 - abs(r.y);
  let nx = w.x * 0.001 + w.z * 0.0013 + w.y * 0.0007;
  let noise = 1.0 + sin(nx * 17.3) * 0.15 + sin(nx * 31.7) * 0.1;
  let height_mode = u.shaft_params.w >= 0.5;
  var amount = 0.0;
  if (!height_mode) {
    amount = (1.0 - exp(-rho * n * noise)) * (1.0 + horizon * horizon * 0.25) + (1.0 - exp(-n * 0.02)) * 0.05;
  } else {
    let ground = exp(-max(h, 0.0) / 0.25 * hf * 2.0);
    let mid = exp(-max(h, 0.0) * hf * 0.8);
    let base = 1.0 - exp(-rho * n * noise * (0.7 + 0.3 * ground));
    amount = base * (0.12 + 0.88 * (ground * 0.85 + mid * 0.15));
    if (looking_down && h < 0.5) {
      amount = amount + (0.5 - h) * 0.3 * base;
    }
  }
  amount = clamp(amount, 0.0, 0.6);
  let b = clamp(n, 0.0, 1.0);
  var colour = mix(vec3<f32>(0.82, 0.82, 0.80), vec3<f32>(0.72, 0.78, 0.86), b * 0.6);
  colour = mix(colour, vec3<f32>(0.55, 0.68, 0.88), b * b * 0.05);
  if (height_mode) {
    let k = clamp(h, 0.0, 1.0);
    colour = mix(colour, colour * vec3<f32>(1.02, 0.98, 0.94), 1.0 - k);
    colour = colour + vec3<f32>(0.4, 0.55, 0.75) * k * 0.08;
  }
  let sun = normalize(u.sun_direction.xyz);
  let S = u.sun_direction.w;
  let sigma_s = u.scatter_absorb.x;
  let phase = cornette_shanks(dot(r, sun), clamp(sigma_s + 0.1, 0.0, 0.9));
  colour = mix(colour, vec3<f32>(1.0, 0.92, 0.78), clamp(phase * S * sigma_s * 1.2, 0.0, 0.5));
  colour = colour + vec3<f32>(0.08, 0.05, 0.02) * horizon * horizon * 0.12 * S;
  colour = clamp(colour * (1.0 - u.scatter_absorb.y * 0.15), vec3<f32>(0.0), vec3<f32>(1.2));
  return vec4<f32>(mix(scene, colour, amount), 1.0);
}
