// Anisotropic Ward lobe; includes the n.l factor.
fn brdf_ward(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
             params: ShadingParamsGPU) -> vec3<f32> {
    let g = anisotropic_geometry(normal, view, light);
    let l = g.n_dot_l;
    let v = g.n_dot_v;
    if (l <= 0.0 || v <= 0.0) {
        return vec3<f32>(0.0);
    }
    let ax = max(params.roughness * (1.0 + params.anisotropy), 0.05);
    let ay = max(params.roughness * (1.0 - params.anisotropy), 0.05);
    let c = g.h_dot_n;
    let e = -(g.h_dot_t * g.h_dot_t / (ax * ax) + g.h_dot_b * g.h_dot_b / (ay * ay)) / max(c * c, 1e-4);
    let spec = exp(e) / (4.0 * PI * ax * ay * sqrt(l * v) + 1e-4);
    let f0 = mix(vec3<f32>(0.04), base_color, params.metallic);
    let f = fresnel_schlick(saturate(dot(g.h, view)), f0);
    let diffuse = base_color * (vec3<f32>(1.0) - f) * l / PI;
    return diffuse + f * spec * l;
}
