// Oren-Nayar rough diffuse; includes the n.l factor.
fn brdf_oren_nayar(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
                   params: ShadingParamsGPU) -> vec3<f32> {
    let sigma = max(params.roughness, 0.001);
    let sigma2 = sigma * sigma;
    let a = 1.0 - sigma2 / (2.0 * (sigma2 + 0.33));
    let b = 0.45 * sigma2 / (sigma2 + 0.09);
    let l = saturate(dot(normal, light));
    let v = saturate(dot(normal, view));
    let theta_v = acos(v);
    let theta_l = acos(l);
    let alpha = max(theta_v, theta_l);
    let beta = min(theta_v, theta_l);
    // safe_normalize: viewing or lighting along the normal gives a zero
    // vector here (its term vanishes with tan(beta) = 0).
    let cos_phi = dot(safe_normalize(view - normal * v), safe_normalize(light - normal * l));
    return base_color * (a + b * max(0.0, cos_phi) * sin(alpha) * tan(beta)) * l / PI;
}
