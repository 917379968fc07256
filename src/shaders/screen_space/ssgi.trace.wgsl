// SSGI trace: one cosine-weighted ray per pixel from its view-space position,
// marched against the min-depth pyramid. Output: hit UV, distance, hit mask.
// The pyramid holds depth-buffer values (0 near, 1 far); they are turned
// into linear view depth through the projection before the depth test.

@group(0) @binding(0) var tDepth: texture_2d<f32>;
@group(0) @binding(1) var tNormal: texture_2d<f32>;
@group(0) @binding(2) var tHzb: texture_2d<f32>;
@group(0) @binding(3) var outHit: texture_storage_2d<rgba16float, write>;
@group(0) @binding(4) var<storage, read> uSsgi: SsgiSettings;
@group(0) @binding(5) var<uniform> uCam: CameraParams;

fn random(pixel: vec2<u32>, frame: u32, salt: u32) -> f32 {
  var x = (pixel.x * 1973u) ^ (pixel.y * 9277u) ^ ((frame + 1u) * 26699u) ^ (salt * 374761393u);
  x = x ^ (x >> 16u);
  x = x * 0x7feb352du;
  x = x ^ (x >> 15u);
  x = x * 0x846ca68bu;
  x = x ^ (x >> 16u);
  return f32(x & 0xFFFFFFu) / 16777216.0;
}

// The view-space point that the projection maps back to uv at linear depth d.
fn view_position(uv: vec2<f32>, d: f32) -> vec3<f32> {
  let ndc = vec2<f32>(uv.x * 2.0 - 1.0, (1.0 - uv.y) * 2.0 - 1.0);
  return vec3<f32>(ndc.x / uCam.proj_matrix[0][0] * d, ndc.y / uCam.proj_matrix[1][1] * d, -d);
}

// Linear view depth of a depth-buffer value d, or 0 where the projection
// gives none (d = 1 of a cleared buffer is the far plane).
fn linear_depth(d: f32) -> f32 {
  let z = uCam.proj_matrix[3][2] / (d + uCam.proj_matrix[2][2]);
  return select(0.0, z, z > 0.0);
}

@compute @workgroup_size(8, 8, 1)
fn cs_trace(@builtin(global_invocation_id) gid: vec3<u32>) {
  var pixel = gid.xy;
  if (uSsgi.use_half_res == 1u) {
    pixel = pixel * 2u;
  }
  let dims = textureDimensions(tDepth, 0);
  if (pixel.x >= dims.x || pixel.y >= dims.y) {
    return;
  }
  let out_xy = vec2<i32>(gid.xy);
  let depth = textureLoad(tDepth, vec2<i32>(pixel), 0).r;
  if (depth <= 0.0) {
    textureStore(outHit, out_xy, vec4<f32>(0.0));
    return;
  }
  let uv = (vec2<f32>(pixel) + 0.5) * uSsgi.inv_resolution;
  var n = decode_normal(textureLoad(tNormal, vec2<i32>(pixel), 0));
  let origin = view_position(uv, depth);
  let view_dir = normalize(-origin);
  // Rays leave on the camera's side: a normal facing away is turned round.
  if (dot(n, view_dir) < 0.0) {
    n = -n;
  }
  let u1 = random(pixel, uSsgi.frame_index, 0u);
  let u2 = random(pixel, uSsgi.frame_index, 1u);
  let r = sqrt(u1);
  let theta = 2.0 * PI * u2;
  let hemi = vec3<f32>(r * cos(theta), r * sin(theta), sqrt(max(0.0, 1.0 - u1)));
  // The axis test comes before normalising: a normal along y would give a
  // zero cross product and a NaN tangent.
  var tangent = cross(vec3<f32>(0.0, 1.0, 0.0), n);
  if (all(abs(tangent) < vec3<f32>(1e-3))) {
    tangent = cross(vec3<f32>(1.0, 0.0, 0.0), n);
  }
  tangent = normalize(tangent);
  let bitangent = cross(n, tangent);
  let dir = normalize(tangent * hemi.x + bitangent * hemi.y + n * hemi.z);

  if (uSsgi.num_steps == 0u || uSsgi.radius <= 0.0) {
    textureStore(outHit, out_xy, vec4<f32>(0.0));
    return;
  }
  let steps = max(uSsgi.num_steps, 1u);
  let step_len = max(uSsgi.step_size, uSsgi.radius / f32(steps));
  var hit_uv = uv;
  var mask = 0.0;
  var travelled = 0.0;
  let levels = i32(textureNumLevels(tHzb));
  let full = f32(max(dims.x, dims.y));
  for (var i = 0u; i < steps; i = i + 1u) {
    travelled = f32(i + 1u) * step_len;
    if (travelled > uSsgi.radius) {
      break;
    }
    let sp = origin + dir * travelled;
    let clip = uCam.proj_matrix * vec4<f32>(sp, 1.0);
    let ndc = clip.xyz / clip.w;
    let suv = vec2<f32>(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    if (suv.x < 0.0 || suv.x > 1.0 || suv.y < 0.0 || suv.y > 1.0) {
      break;
    }
    let level = clamp(i32(floor(log2(max((travelled / uSsgi.radius) * full, 1.0)))), 0, levels - 1);
    let size = vec2<f32>(textureDimensions(tHzb, level));
    let texel = vec2<i32>(clamp(suv, vec2<f32>(0.0), vec2<f32>(1.0)) * (size - 1.0));
    let scene = linear_depth(textureLoad(tHzb, texel, level).r);
    if (scene > 0.0 && -sp.z >= scene - 0.02) {
      hit_uv = suv;
      mask = 1.0;
      break;
    }
  }
  textureStore(outHit, out_xy, vec4<f32>(hit_uv, travelled, mask));
}
