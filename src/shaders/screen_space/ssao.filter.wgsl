// Separable bilateral blur of the AO, guided by linear depth and normals.

struct BlurSettings {
  blur_radius: u32,
  depth_sigma: f32,
  normal_sigma: f32,
  _pad: u32,
}

@group(0) @binding(0) var input_tex: texture_2d<f32>;
@group(0) @binding(1) var depth_tex: texture_2d<f32>;
@group(0) @binding(2) var normal_tex: texture_2d<f32>;
@group(0) @binding(3) var output_tex: texture_storage_2d<r32float, write>;
@group(0) @binding(4) var<uniform> blur: BlurSettings;

fn decode_normal(rgb: vec3<f32>) -> vec3<f32> {
  return normalize(rgb * 2.0 - 1.0);
}

fn blur_along(gid: vec3<u32>, axis: vec2<i32>) {
  let dims = vec2<i32>(textureDimensions(input_tex, 0));
  let p = vec2<i32>(gid.xy);
  if (p.x >= dims.x || p.y >= dims.y) {
    return;
  }
  let d0 = textureLoad(depth_tex, p, 0).r;
  let n0 = decode_normal(textureLoad(normal_tex, p, 0).rgb);
  var sum = textureLoad(input_tex, p, 0).r;
  var weight_sum = 1.0;
  let radius = i32(blur.blur_radius);
  let r = f32(radius);
  for (var k = -radius; k <= radius; k = k + 1) {
    if (k == 0) {
      continue;
    }
    let q = p + axis * k;
    if (q.x < 0 || q.y < 0 || q.x >= dims.x || q.y >= dims.y) {
      continue;
    }
    let dd = abs(d0 - textureLoad(depth_tex, q, 0).r);
    let e = 1.0 - max(0.0, dot(n0, decode_normal(textureLoad(normal_tex, q, 0).rgb)));
    let kf = f32(k);
    let w = exp(-(dd * dd) / (2.0 * blur.depth_sigma * blur.depth_sigma)) *
            exp(-(e * e) / (2.0 * blur.normal_sigma * blur.normal_sigma)) * exp(-(kf * kf) / (2.0 * r * r));
    sum = sum + textureLoad(input_tex, q, 0).r * w;
    weight_sum = weight_sum + w;
  }
  textureStore(output_tex, p, vec4<f32>(sum / weight_sum, 0.0, 0.0, 0.0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_blur_h(@builtin(global_invocation_id) gid: vec3<u32>) {
  blur_along(gid, vec2<i32>(1, 0));
}

@compute @workgroup_size(8, 8, 1)
fn cs_blur_v(@builtin(global_invocation_id) gid: vec3<u32>) {
  blur_along(gid, vec2<i32>(0, 1));
}
