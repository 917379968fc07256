// Shader-side view of the light buffer: the 80-byte LightGPU record, the
// per-frame metadata and the bindings of group 0 (3 lights, 4 metadata,
// 5 environment parameters). Pipelines that bind the light buffer in another
// group declare their own bindings.

const PI: f32 = 3.14159265359;

const LIGHT_DIRECTIONAL: u32 = 0u;
const LIGHT_POINT: u32 = 1u;
const LIGHT_SPOT: u32 = 2u;
const LIGHT_ENVIRONMENT: u32 = 3u;
const LIGHT_AREA_RECT: u32 = 4u;
const LIGHT_AREA_DISK: u32 = 5u;
const LIGHT_AREA_SPHERE: u32 = 6u;

struct LightGPU {
    type_: u32,
    intensity: f32,
    range: f32,
    env_texture_index: u32,
    color: vec3<f32>,
    _pad1: f32,
    pos_ws: vec3<f32>,
    _pad2: f32,
    dir_ws: vec3<f32>,
    _pad3: f32,
    cone_cos: vec2<f32>,
    area_half: vec2<f32>,
}

struct LightMetadata {
    count: u32,
    frame_index: u32,
    seed_bits_x: u32,
    seed_bits_y: u32,
}

@group(0) @binding(3) var<storage, read> lights: array<LightGPU>;
@group(0) @binding(4) var<uniform> lightMeta: LightMetadata;
@group(0) @binding(5) var<uniform> environmentParams: vec4<f32>;

fn light_count() -> u32 {
    return lightMeta.count;
}

fn light_sequence_seed() -> vec2<f32> {
    return vec2<f32>(bitcast<f32>(lightMeta.seed_bits_x), bitcast<f32>(lightMeta.seed_bits_y));
}

// Direction from the surface toward the light.
fn sample_directional(i: u32) -> vec3<f32> {
    return normalize(-lights[i].dir_ws);
}

// Uniform over the unit sphere, z as the polar axis.
fn uniform_sphere_sample(Xi: vec2<f32>) -> vec3<f32> {
    let phi = 2.0 * PI * Xi.x;
    let cos_theta = 1.0 - 2.0 * Xi.y;
    let sin_theta = sqrt(max(0.0, 1.0 - cos_theta * cos_theta));
    return vec3<f32>(sin_theta * cos(phi), sin_theta * sin(phi), cos_theta);
}

// Two unit vectors perpendicular to the unit `axis` and to each other:
// (right, up). The reference axis is y, or x when `axis` is near y.
fn light_frame(axis: vec3<f32>) -> mat2x3<f32> {
    var reference = vec3<f32>(0.0, 1.0, 0.0);
    if (abs(axis.y) > 0.99) {
        reference = vec3<f32>(1.0, 0.0, 0.0);
    }
    let right = normalize(cross(reference, axis));
    return mat2x3<f32>(right, cross(axis, right));
}

fn sample_point(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    return uniform_sphere_sample(Xi);
}

fn sample_spot(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    let light = lights[i];
    let cos_theta = mix(light.cone_cos.y, light.cone_cos.x, Xi.x);
    let sin_theta = sqrt(max(0.0, 1.0 - cos_theta * cos_theta));
    let phi = 2.0 * PI * Xi.y;
    let local_dir = vec3<f32>(sin_theta * cos(phi), sin_theta * sin(phi), cos_theta);
    let forward = normalize(light.dir_ws);
    let frame = light_frame(forward);
    return normalize(local_dir.x * frame[0] + local_dir.y * frame[1] + local_dir.z * forward);
}

// Direction from the light's centre to a point on its surface at `local` (x, _, z).
// The centre itself, which has no such direction, gives the frame's first axis.
fn area_light_point_dir(light: LightGPU, local_dir: vec3<f32>) -> vec3<f32> {
    let frame = light_frame(normalize(light.dir_ws));
    let p = light.pos_ws + frame[0] * local_dir.x + frame[1] * local_dir.z;
    let offset = p - light.pos_ws;
    if (dot(offset, offset) <= 1e-20) {
        return frame[0];
    }
    return normalize(offset);
}

fn sample_area_rect(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    let light = lights[i];
    let half_extent = light.area_half;
    let local_dir = vec3<f32>(mix(-half_extent.x, half_extent.x, Xi.x), 0.0, mix(-half_extent.y, half_extent.y, Xi.y));
    return area_light_point_dir(light, local_dir);
}

fn sample_area_disk(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    let light = lights[i];
    let r = light.area_half.x * sqrt(Xi.x);
    let theta = 2.0 * PI * Xi.y;
    return area_light_point_dir(light, vec3<f32>(r * cos(theta), 0.0, r * sin(theta)));
}

fn sample_area_sphere(i: u32, Xi: vec2<f32>) -> vec3<f32> {
    return sample_point(i, Xi);
}

// Uniform over the sphere, y up.
fn sample_environment(Xi: vec2<f32>) -> vec3<f32> {
    return uniform_sphere_sample(Xi).xzy;
}
