// Equirectangular environment image to the six faces of the environment cube.

struct PrefilterUniforms {
  env_size: u32,
  src_width: u32,
  src_height: u32,
  face_count: u32,
  mip_level: u32,
  max_mip_levels: u32,
  sample_count: u32,
  brdf_size: u32,
  roughness: f32,
  intensity: f32,
  pad0: f32,
  pad1: f32,
}

const PI: f32 = 3.14159265359;
const TWO_PI: f32 = 6.28318530718;

@group(0) @binding(0) var<uniform> params: PrefilterUniforms;
@group(0) @binding(1) var equirect: texture_2d<f32>;
@group(0) @binding(2) var equirect_sampler: sampler;
@group(0) @binding(3) var cube_out: texture_storage_2d_array<rgba16float, write>;

fn face_direction(face: u32, c: vec2<f32>) -> vec3<f32> {
  switch face {
    case 0u: { return vec3<f32>(1.0, -c.y, -c.x); }
    case 1u: { return vec3<f32>(-1.0, -c.y, c.x); }
    case 2u: { return vec3<f32>(c.x, 1.0, c.y); }
    case 3u: { return vec3<f32>(c.x, -1.0, -c.y); }
    case 4u: { return vec3<f32>(c.x, -c.y, 1.0); }
    default: { return vec3<f32>(-c.x, -c.y, -1.0); }
  }
}

@compute @workgroup_size(8, 8, 1)
fn cs_equirect_to_cubemap(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.z >= params.face_count || id.x >= params.env_size || id.y >= params.env_size) {
    return;
  }
  let size = f32(params.env_size);
  let uv = vec2<f32>((f32(id.x) + 0.5) / size, (f32(id.y) + 0.5) / size);
  let d = normalize(face_direction(id.z, 2.0 * uv - 1.0));
  let u = fract(atan2(d.z, d.x) / TWO_PI + 0.5);
  let v = clamp(acos(clamp(d.y, -1.0, 1.0)) / PI, 0.0, 1.0);
  let color = textureSampleLevel(equirect, equirect_sampler, vec2<f32>(u, v), 0.0);
  textureStore(cube_out, vec2<i32>(id.xy), i32(id.z), color);
}
