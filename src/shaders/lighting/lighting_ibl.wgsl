// Split-sum image-based lighting over the runtime maps: group 2, binding 0
// prefiltered specular cube, 1 irradiance cube, 2 sampler, 3 BRDF table.

@group(2) @binding(0) var envSpecular: texture_cube<f32>;
@group(2) @binding(1) var envIrradiance: texture_cube<f32>;
@group(2) @binding(2) var envSampler: sampler;
@group(2) @binding(3) var brdfLUT: texture_2d<f32>;

fn fresnel_schlick_roughness(cos_theta: f32, f0: vec3<f32>, roughness: f32) -> vec3<f32> {
    let t = clamp(1.0 - cos_theta, 0.0, 1.0);
    return f0 + (max(vec3<f32>(1.0 - roughness), f0) - f0) * (t * t * t * t * t);
}

// Diffuse plus specular environment light. Explicit levels only, so it may
// run in non-uniform control flow.
fn eval_ibl(n: vec3<f32>, v: vec3<f32>, base_color: vec3<f32>, metallic: f32, roughness: f32,
            f0: vec3<f32>) -> vec3<f32> {
    let n_dot_v = saturate(dot(n, v));
    let r = saturate(roughness);
    let reflected = reflect(-v, n);
    let f = fresnel_schlick_roughness(n_dot_v, f0, r);
    let kd = (vec3<f32>(1.0) - f) * (1.0 - metallic);
    let irradiance = textureSampleLevel(envIrradiance, envSampler, n, 0.0).rgb;
    let diffuse = kd * base_color * irradiance;
    // The roughest lobe sits in the last level of the prefiltered cube.
    let last_level = f32(textureNumLevels(envSpecular) - 1u);
    let prefiltered = textureSampleLevel(envSpecular, envSampler, reflected, r * r * last_level).rgb;
    let ab = textureSampleLevel(brdfLUT, envSampler, vec2<f32>(n_dot_v, r), 0.0).rg;
    let specular = prefiltered * (f * ab.x + ab.y);
    return diffuse + specular;
}
