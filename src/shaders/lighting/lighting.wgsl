#include "lights.wgsl"
#include "brdf/dispatch.wgsl"

// GPU forms of the lighting settings, light evaluation and shadow-map
// visibility for one surface point. Directions are unit vectors pointing away
// from the surface.

const BRDF_LAMBERT: u32 = 0u;
const BRDF_PHONG: u32 = 1u;
const BRDF_BLINN_PHONG: u32 = 2u;
const BRDF_OREN_NAYAR: u32 = 3u;
const BRDF_COOK_TORRANCE_GGX: u32 = 4u;
const BRDF_COOK_TORRANCE_BECKMANN: u32 = 5u;
const BRDF_DISNEY_PRINCIPLED: u32 = 6u;
const BRDF_ASHIKHMIN_SHIRLEY: u32 = 7u;
const BRDF_WARD: u32 = 8u;
const BRDF_TOON: u32 = 9u;
const BRDF_MINNAERT: u32 = 10u;
const BRDF_SUBSURFACE: u32 = 11u;
const BRDF_HAIR: u32 = 12u;

const SHADOW_HARD: u32 = 0u;
const SHADOW_PCF: u32 = 1u;

const GI_NONE: u32 = 0u;
const GI_IBL: u32 = 1u;

struct ShadingParamsGPU {
    brdf: u32,
    metallic: f32,
    roughness: f32,
    sheen: f32,
    clearcoat: f32,
    subsurface: f32,
    anisotropy: f32,
    _pad: f32,
}

struct ShadowSettings {
    tech: u32,
    map_res: u32,
    bias: f32,
    normal_bias: f32,
    softness: f32,
    _pad: vec3<f32>,
}

struct GiSettings {
    tech: u32,
    ibl_intensity: f32,
    ibl_rotation_deg: f32,
    _pad: f32,
}

struct Atmosphere {
    fog_density: f32,
    exposure: f32,
    sky_model: u32,
    _pad: f32,
}

struct LightResult {
    direction: vec3<f32>,
    attenuation: f32,
}

@group(2) @binding(0) var ibl_env_specular: texture_cube<f32>;
@group(2) @binding(1) var ibl_env_irradiance: texture_cube<f32>;
@group(2) @binding(2) var ibl_env_sampler: sampler;
@group(2) @binding(3) var ibl_brdf_lut: texture_2d<f32>;

// Inverse-square falloff windowed to zero at the light's range.
fn point_light_contribution(light: LightGPU, world_pos: vec3<f32>) -> LightResult {
    let to_light = light.pos_ws - world_pos;
    let d = length(to_light);
    let range = max(light.range, 0.0001);
    let t = clamp(d / range, 0.0, 1.0);
    return LightResult(to_light / max(d, 0.0001), (1.0 - t * t) / max(d * d, 0.0001));
}

fn get_light_contribution(light: LightGPU, world_pos: vec3<f32>) -> LightResult {
    switch (light.type_) {
        case LIGHT_DIRECTIONAL, LIGHT_AREA_RECT, LIGHT_AREA_DISK: {
            return LightResult(normalize(-light.dir_ws), 1.0);
        }
        case LIGHT_POINT, LIGHT_AREA_SPHERE: {
            return point_light_contribution(light, world_pos);
        }
        case LIGHT_SPOT: {
            var result = point_light_contribution(light, world_pos);
            let cos_angle = dot(normalize(light.dir_ws), -result.direction);
            result.attenuation *= smoothstep(light.cone_cos.y, light.cone_cos.x, cos_angle);
            return result;
        }
        default: {
            return LightResult(vec3<f32>(0.0, 1.0, 0.0), 0.0);
        }
    }
}

fn eval_direct_light(light: LightGPU, mat: ShadingParamsGPU, world_pos: vec3<f32>, normal: vec3<f32>,
                     view_dir: vec3<f32>, albedo: vec3<f32>, shadow: f32) -> vec3<f32> {
    if (light.type_ == LIGHT_ENVIRONMENT) {
        return vec3<f32>(0.0);
    }
    let contribution = get_light_contribution(light, world_pos);
    if (contribution.attenuation <= 0.0001) {
        return vec3<f32>(0.0);
    }
    let n_dot_l = max(dot(normal, contribution.direction), 0.0);
    if (n_dot_l <= 0.0) {
        return vec3<f32>(0.0);
    }
    let radiance = light.color * light.intensity * contribution.attenuation * shadow;
    return eval_brdf(normal, view_dir, contribution.direction, albedo, mat) * radiance * n_dot_l;
}

// (u, v, depth) of a world position in the shadow map, v down.
fn world_to_shadow_space(world_pos: vec3<f32>, normal: vec3<f32>, shadow_matrix: mat4x4<f32>, bias: f32,
                         normal_bias: f32) -> vec3<f32> {
    let p = world_pos + normal * normal_bias;
    let c = shadow_matrix * vec4<f32>(p, 1.0);
    let q = c.xyz / c.w;
    return vec3<f32>(q.x * 0.5 + 0.5, -q.y * 0.5 + 0.5, q.z - bias);
}

fn outside_shadow_map(s: vec3<f32>) -> bool {
    return any(s < vec3<f32>(0.0)) || any(s > vec3<f32>(1.0));
}

fn hard_shadow(world_pos: vec3<f32>, normal: vec3<f32>, shadow_matrix: mat4x4<f32>, shadow_map: texture_depth_2d,
               shadow_compare: sampler_comparison, bias: f32, normal_bias: f32) -> f32 {
    let s = world_to_shadow_space(world_pos, normal, shadow_matrix, bias, normal_bias);
    if (outside_shadow_map(s)) {
        return 1.0;
    }
    return textureSampleCompareLevel(shadow_map, shadow_compare, s.xy, s.z);
}

// The largest PCF radius: a 33 x 33 kernel, far above any sensible softness.
const PCF_MAX_RADIUS: f32 = 16.0;

// Fraction of the (2r+1)^2 texels around the point that are not nearer to the
// light than it; r = softness truncated, at most PCF_MAX_RADIUS (a negative or
// NaN softness samples one texel).
fn pcf_shadow(world_pos: vec3<f32>, normal: vec3<f32>, shadow_matrix: mat4x4<f32>, shadow_map: texture_depth_2d,
              shadow_sampler: sampler, bias: f32, normal_bias: f32, softness: f32) -> f32 {
    let s = world_to_shadow_space(world_pos, normal, shadow_matrix, bias, normal_bias);
    if (outside_shadow_map(s)) {
        return 1.0;
    }
    let texel = 1.0 / vec2<f32>(textureDimensions(shadow_map));
    var radius = 0;
    if (softness >= 1.0) {
        radius = i32(min(softness, PCF_MAX_RADIUS));
    }
    var lit = 0.0;
    var samples = 0.0;
    for (var y = -radius; y <= radius; y++) {
        for (var x = -radius; x <= radius; x++) {
            let stored = textureSampleLevel(shadow_map, shadow_sampler, s.xy + vec2<f32>(f32(x), f32(y)) * texel, 0);
            if (s.z <= stored) {
                lit += 1.0;
            }
            samples += 1.0;
        }
    }
    return lit / samples;
}

fn shadow_vis(world_pos: vec3<f32>, normal: vec3<f32>, shadow_matrix: mat4x4<f32>, shadow_map: texture_depth_2d,
              shadow_compare: sampler_comparison, shadow_sampler: sampler, settings: ShadowSettings) -> f32 {
    switch (settings.tech) {
        case SHADOW_HARD: {
            return hard_shadow(world_pos, normal, shadow_matrix, shadow_map, shadow_compare, settings.bias,
                               settings.normal_bias);
        }
        case SHADOW_PCF: {
            return pcf_shadow(world_pos, normal, shadow_matrix, shadow_map, shadow_sampler, settings.bias,
                              settings.normal_bias, settings.softness);
        }
        default: {
            return 1.0;
        }
    }
}

fn calculate_lighting(world_pos: vec3<f32>, normal: vec3<f32>, view_dir: vec3<f32>, albedo: vec3<f32>,
                      light: LightGPU, mat: ShadingParamsGPU, shadow_settings: ShadowSettings,
                      shadow_matrix: mat4x4<f32>, shadow_map: texture_depth_2d, shadow_compare: sampler_comparison,
                      shadow_sampler: sampler, gi: GiSettings, atmosphere: Atmosphere) -> vec3<f32> {
    let shadow = shadow_vis(world_pos, normal, shadow_matrix, shadow_map, shadow_compare, shadow_sampler,
                            shadow_settings);
    let direct = eval_direct_light(light, mat, world_pos, normal, view_dir, albedo, shadow);
    let metallic = clamp(mat.metallic, 0.0, 1.0);
    let roughness = clamp(mat.roughness, 0.0, 1.0);
    let base = clamp(albedo, vec3<f32>(0.0), vec3<f32>(1.0));
    let f0 = mix(vec3<f32>(0.04), base, metallic);
    var indirect = vec3<f32>(0.0);
    if (gi.tech == GI_IBL) {
        indirect = eval_ibl(normal, view_dir, base, metallic, roughness, f0) * gi.ibl_intensity;
    }
    return (direct + indirect) * atmosphere.exposure;
}
