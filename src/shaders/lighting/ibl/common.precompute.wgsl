// Declarations shared by the three precompute programs; each program is
// this text, a line feed and its own source.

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

// Direction through the texel at c (-1..1) of a cube face, faces in layer
// order +X, -X, +Y, -Y, +Z, -Z.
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

// Normalised direction of texel id.xy of face id.z on a face of `size` texels.
fn texel_direction(id: vec3<u32>, size: u32) -> vec3<f32> {
  let s = f32(size);
  let uv = vec2<f32>((f32(id.x) + 0.5) / s, (f32(id.y) + 0.5) / s);
  return normalize(face_direction(id.z, 2.0 * uv - 1.0));
}

fn hammersley(i: u32, n: u32) -> vec2<f32> {
  return vec2<f32>(f32(i) / f32(n), f32(reverseBits(i)) * 2.3283064365386963e-10);
}

// GGX-distributed half vector around +Z for roughness r.
fn ggx_half_vector(xi: vec2<f32>, r: f32) -> vec3<f32> {
  let a = r * r;
  let phi = TWO_PI * xi.x;
  let cos_theta = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));
  let sin_theta = sqrt(1.0 - cos_theta * cos_theta);
  return vec3<f32>(cos(phi) * sin_theta, sin(phi) * sin_theta, cos_theta);
}
