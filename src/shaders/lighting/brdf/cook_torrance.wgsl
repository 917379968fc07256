// Cook-Torrance microfacet models (GGX and Beckmann) over a Lambert base.

// The shared form, given the half vector and the distribution and shadowing terms.
fn cook_torrance_from_terms(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
                            params: ShadingParamsGPU, h: vec3<f32>, d: f32, g: f32) -> vec3<f32> {
    let f0 = mix(vec3<f32>(0.04), base_color, params.metallic);
    let f = fresnel_schlick(max(dot(h, view), 0.0), f0);
    let specular = d * g * f / max(4.0 * saturate(dot(normal, view)) * saturate(dot(normal, light)), 1e-4);
    let kd = (vec3<f32>(1.0) - f) * (1.0 - params.metallic);
    return kd * base_color / PI + specular;
}

fn brdf_cook_torrance_ggx(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
                          params: ShadingParamsGPU) -> vec3<f32> {
    let h = normalize(view + light);
    return cook_torrance_from_terms(normal, view, light, base_color, params, h,
                                    distribution_ggx(normal, h, params.roughness),
                                    geometry_smith_ggx(normal, view, light, params.roughness));
}

fn brdf_cook_torrance_beckmann(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
                               params: ShadingParamsGPU) -> vec3<f32> {
    let h = normalize(view + light);
    return cook_torrance_from_terms(normal, view, light, base_color, params, h,
                                    distribution_beckmann(normal, h, params.roughness),
                                    geometry_beckmann(normal, view, light, params.roughness));
}
