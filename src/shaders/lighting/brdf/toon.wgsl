// Two-tone cel shading with a sheen-weighted rim on the unlit side.
fn brdf_toon(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
             params: ShadingParamsGPU) -> vec3<f32> {
    let l = saturate(dot(normal, light));
    let threshold = mix(0.4, 0.9, 1.0 - params.roughness);
    if (l > threshold) {
        return base_color;
    }
    let rim_base = 1.0 - saturate(dot(view, normal));
    return mix(vec3<f32>(0.0), base_color, params.sheen) * (rim_base * rim_base);
}
