// Principled model: GGX specular with a small energy boost, Lambert diffuse,
// sheen and a clear coat. Diffuse and sheen include n.l; specular and coat do not.
fn brdf_disney_principled(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
                          params: ShadingParamsGPU) -> vec3<f32> {
    let l = saturate(dot(normal, light));
    let v = saturate(dot(normal, view));
    if (l <= 0.0 || v <= 0.0) {
        return vec3<f32>(0.0);
    }
    let m = saturate(params.metallic);
    let r = saturate(params.roughness);
    let h = normalize(view + light);
    let specular = brdf_cook_torrance_ggx(normal, view, light, base_color, params);
    let diffuse = base_color / PI;
    let energy = 1.0 + m * r * 0.5;
    let grazing = 1.0 - dot(light, view);
    let sheen = mix(vec3<f32>(0.0), base_color, params.sheen) * (grazing * grazing * grazing * grazing * grazing);
    let coat_roughness = max(r * 0.5, 0.1);
    let clearcoat = params.clearcoat * fresnel_schlick_scalar(dot(h, view), 0.04) *
                    distribution_ggx(normal, h, coat_roughness) *
                    geometry_smith_ggx(normal, view, light, coat_roughness) / (4.0 * l * v + 1e-4);
    return diffuse * (1.0 - m) * l + specular * energy + sheen * l + vec3<f32>(clearcoat);
}
