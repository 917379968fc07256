// Anisotropic Ashikhmin-Shirley lobe; includes the n.l factor.
fn brdf_ashikhmin_shirley(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
                          params: ShadingParamsGPU) -> vec3<f32> {
    let g = anisotropic_geometry(normal, view, light);
    let l = g.n_dot_l;
    let v = g.n_dot_v;
    if (l <= 0.0 || v <= 0.0) {
        return vec3<f32>(0.0);
    }
    let c = g.h_dot_n;
    let r = max(params.roughness, 0.05);
    let nu = max(0.1, to_shininess(r) * (1.0 + params.anisotropy));
    let nv = max(0.1, to_shininess(r) * (1.0 - params.anisotropy));
    let exponent = (nu * g.h_dot_t * g.h_dot_t + nv * g.h_dot_b * g.h_dot_b) / max(1.0 - c * c, 1e-4);
    let spec = sqrt((nu + 1.0) * (nv + 1.0)) / (8.0 * PI) * pow(c, exponent);
    let f0 = mix(vec3<f32>(0.04), base_color, params.metallic);
    let f = fresnel_schlick(saturate(dot(g.h, view)), f0);
    let diffuse = base_color * (vec3<f32>(1.0) - f) * l / PI;
    return diffuse + f * spec * l / (v + l + 1e-4);
}
