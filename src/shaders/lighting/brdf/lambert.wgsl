fn brdf_lambert(base_color: vec3<f32>) -> vec3<f32> {
    return base_color / PI;
}
