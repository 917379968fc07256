// Minnaert limb darkening; subsurface sets the exponent.
fn brdf_minnaert(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
                 params: ShadingParamsGPU) -> vec3<f32> {
    let l = saturate(dot(normal, light));
    let v = saturate(dot(normal, view));
    if (l <= 0.0 || v <= 0.0) {
        return vec3<f32>(0.0);
    }
    let k = mix(0.0, 2.0, saturate(params.subsurface));
    return base_color * pow(l * v, k / 2.0) / PI;
}
