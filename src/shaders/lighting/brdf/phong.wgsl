// Normalised Phong lobe over a Lambert base; no horizon test.
fn brdf_phong(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
              params: ShadingParamsGPU) -> vec3<f32> {
    let s = to_shininess(params.roughness);
    let r = reflect(-light, normal);
    let spec = pow(saturate(dot(r, view)), s);
    let spec_color = mix(vec3<f32>(0.04), base_color, params.metallic);
    return base_color / PI + spec_color * spec * (s + 2.0) * 0.125 / PI;
}
