// SSR shade: the scene colour at the hit, weighted by Schlick Fresnel, a
// roughness cone, screen-edge, neighbour-miss and depth-edge fades.

@group(0) @binding(0) var scene_color: texture_2d<f32>;
@group(0) @binding(1) var scene_sampler: sampler;
@group(0) @binding(2) var hit_texture: texture_2d<f32>;
@group(0) @binding(3) var normal_texture: texture_2d<f32>;
@group(0) @binding(4) var material_texture: texture_2d<f32>;
@group(0) @binding(5) var depth_texture: texture_2d<f32>;
@group(0) @binding(6) var ssr_spec_out: texture_storage_2d<rgba16float, write>;
@group(0) @binding(7) var<uniform> settings: SsrSettings;
@group(0) @binding(8) var<uniform> camera: CameraParams;

fn hit_mask(p: vec2<i32>, last: vec2<i32>) -> f32 {
  return select(0.0, 1.0, textureLoad(hit_texture, clamp(p, vec2<i32>(0), last), 0).w >= 0.5);
}

fn depth_at(p: vec2<i32>, last: vec2<i32>) -> f32 {
  return textureLoad(depth_texture, clamp(p, vec2<i32>(0), last), 0).r;
}

@compute @workgroup_size(8, 8, 1)
fn cs_shade(@builtin(global_invocation_id) gid: vec3<u32>) {
  let size = textureDimensions(hit_texture, 0);
  if (gid.x >= size.x || gid.y >= size.y) {
    return;
  }
  let p = vec2<i32>(gid.xy);
  let hit = textureLoad(hit_texture, p, 0);
  if (hit.w < 0.5) {
    textureStore(ssr_spec_out, p, vec4<f32>(0.0));
    return;
  }
  let colour = textureSampleLevel(scene_color, scene_sampler, hit.xy, 0.0).rgb;
  let nsample = textureLoad(normal_texture, p, 0);
  let n = decode_normal(nsample);
  let roughness = clamp(nsample.a, 0.0, 1.0);
  let material = textureLoad(material_texture, p, 0);
  let albedo = material.rgb;
  let metallic = clamp(material.a, 0.0, 1.0);
  let depth = textureLoad(depth_texture, p, 0).r;
  if (depth <= 0.0) {
    textureStore(ssr_spec_out, p, vec4<f32>(0.0));
    return;
  }
  let uv = (vec2<f32>(gid.xy) + 0.5) * settings.inv_resolution;
  let view_dir = normalize(-view_position_with(camera.proj_matrix, uv, depth));
  let f0 = mix(vec3<f32>(0.04), albedo, metallic);
  let fresnel = f0 + (1.0 - f0) * pow(clamp(1.0 - max(dot(n, view_dir), 0.0), 0.0, 1.0), 5.0);
  let cone = pow(max(1.0 - roughness, 0.0), 2.0);
  let edge = min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y));
  let screen_fade = pow(smoothstep(0.0, 0.04, edge), 0.5);
  let last = vec2<i32>(size) - 1;
  let masks = hit_mask(p + vec2<i32>(-1, 0), last) + hit_mask(p + vec2<i32>(1, 0), last) +
              hit_mask(p + vec2<i32>(0, -1), last) + hit_mask(p + vec2<i32>(0, 1), last);
  let miss_near = clamp(1.0 - 0.25 * masks, 0.0, 1.0);
  let local_fade = mix(0.35, 1.0, 1.0 - miss_near);
  let dlast = vec2<i32>(textureDimensions(depth_texture, 0)) - 1;
  let gradient = max(max(abs(depth - depth_at(p + vec2<i32>(-1, 0), dlast)),
                         abs(depth - depth_at(p + vec2<i32>(1, 0), dlast))),
                     max(abs(depth - depth_at(p + vec2<i32>(0, -1), dlast)),
                         abs(depth - depth_at(p + vec2<i32>(0, 1), dlast))));
  let depth_fade = 1.0 - smoothstep(0.02, 0.08, gradient);
  let depth_weight = mix(0.4, 1.0, depth_fade);
  let weight = cone * screen_fade * local_fade * depth_weight;
  textureStore(ssr_spec_out, p, vec4<f32>(colour * fresnel * weight * settings.intensity, weight));
}
