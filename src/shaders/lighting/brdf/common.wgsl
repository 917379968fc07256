// Shared BRDF math. PI comes from lights.wgsl, placed before this piece.
// Roughness is used as the GGX or Beckmann alpha directly.

const INV_PI: f32 = 1.0 / PI;

fn saturate(value: f32) -> f32 {
    return clamp(value, 0.0, 1.0);
}

fn safe_normalize(v: vec3<f32>) -> vec3<f32> {
    let len2 = dot(v, v);
    if (len2 <= 1e-8) {
        return vec3<f32>(0.0, 1.0, 0.0);
    }
    return v / sqrt(len2);
}

fn fresnel_schlick(cos_theta: f32, f0: vec3<f32>) -> vec3<f32> {
    let t = 1.0 - saturate(cos_theta);
    return f0 + (vec3<f32>(1.0) - f0) * (t * t * t * t * t);
}

fn fresnel_schlick_scalar(cos_theta: f32, f0: f32) -> f32 {
    let t = 1.0 - saturate(cos_theta);
    return f0 + (1.0 - f0) * (t * t * t * t * t);
}

fn distribution_ggx(normal: vec3<f32>, half_vec: vec3<f32>, roughness: f32) -> f32 {
    let alpha = clamp(roughness, 0.045, 1.0);
    let alpha2 = alpha * alpha;
    let c = saturate(dot(normal, half_vec));
    let d = c * c * (alpha2 - 1.0) + 1.0;
    return alpha2 / (PI * d * d + 1e-6);
}

fn geometry_smith_ggx(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, roughness: f32) -> f32 {
    let alpha = clamp(roughness, 0.045, 1.0);
    let k = (alpha + 1.0) * (alpha + 1.0) / 8.0;
    let v = saturate(dot(normal, view));
    let l = saturate(dot(normal, light));
    return (v / (v * (1.0 - k) + k)) * (l / (l * (1.0 - k) + k));
}

fn distribution_beckmann(normal: vec3<f32>, half_vec: vec3<f32>, roughness: f32) -> f32 {
    let alpha = clamp(roughness, 0.045, 1.0);
    let c = saturate(dot(normal, half_vec));
    if (c <= 0.0) {
        return 0.0;
    }
    let tan_theta = sqrt(max(1.0 - c * c, 0.0)) / c;
    let alpha2 = alpha * alpha;
    return exp(-(tan_theta * tan_theta) / alpha2) / (PI * alpha2 * c * c * c * c + 1e-6);
}

fn lambda_beckmann(n_dot_w: f32, alpha: f32) -> f32 {
    let c = max(n_dot_w, 1e-4);
    let tan_theta = sqrt(max(1.0 - c * c, 0.0)) / c;
    if (tan_theta == 0.0) {
        return 0.0;
    }
    let a = 1.0 / (alpha * tan_theta);
    if (a >= 1.6) {
        return 0.0;
    }
    return (1.0 - 1.259 * a + 0.396 * a * a) / (3.535 * a + 2.181 * a * a);
}

fn geometry_beckmann(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, roughness: f32) -> f32 {
    let alpha = clamp(roughness, 0.045, 1.0);
    let v = saturate(dot(normal, view));
    let l = saturate(dot(normal, light));
    return 0.5 / (lambda_beckmann(v, alpha) + lambda_beckmann(l, alpha) + 1e-6);
}

// Blinn-Phong exponent of a roughness.
fn to_shininess(roughness: f32) -> f32 {
    let alpha = clamp(roughness, 0.045, 0.99);
    return clamp(2.0 / (alpha * alpha) - 2.0, 4.0, 8192.0);
}

// Columns: tangent, bitangent, normal.
fn build_orthonormal_basis(normal: vec3<f32>) -> mat3x3<f32> {
    var reference = vec3<f32>(0.0, 1.0, 0.0);
    if (abs(normal.y) > 0.99) {
        reference = vec3<f32>(1.0, 0.0, 0.0);
    }
    let tangent = normalize(cross(reference, normal));
    let bitangent = cross(normal, tangent);
    return mat3x3<f32>(tangent, bitangent, normal);
}

// The cosines of the anisotropic lobes, with the half vector in the frame of
// build_orthonormal_basis(normal).
struct AnisotropicGeometry {
    n_dot_l: f32,
    n_dot_v: f32,
    h: vec3<f32>,
    h_dot_n: f32,
    h_dot_t: f32,
    h_dot_b: f32,
}

fn anisotropic_geometry(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>) -> AnisotropicGeometry {
    let basis = build_orthonormal_basis(normal);
    let h = normalize(view + light);
    return AnisotropicGeometry(saturate(dot(normal, light)), saturate(dot(normal, view)), h,
                               saturate(dot(h, normal)), dot(h, basis[0]), dot(h, basis[1]));
}
