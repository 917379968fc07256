// BRDF preview tile: one unit sphere lit by one directional light, shaded with
// its own copies of the Lambert, Phong, Cook-Torrance GGX and Disney formulas.
// Besides the full BRDF the fragment stage offers diagnostic views (single
// terms, normalised distributions, energy terms, fixed-angle sweeps), checked
// in a fixed priority order in fs_main. All shading is linear RGB; sRGB
// encoding happens only in the final write of some paths.

const BRDF_SHADER_VERSION: u32 = 5u;

const PI: f32 = 3.141592653589793;
const INV_PI: f32 = 0.318309886;

// Model numbers (BrdfModel); every other number shades as Lambert.
const BRDF_LAMBERT: u32 = 0u;
const BRDF_PHONG: u32 = 1u;
const BRDF_COOK_TORRANCE_GGX: u32 = 4u;
const BRDF_DISNEY_PRINCIPLED: u32 = 6u;

// Whether fs_main records the N.L and N.V ranges into debug_buffer.
override MEASURE_DOT_RANGES: bool = true;

struct Uniforms {
    model_matrix: mat4x4<f32>,
    view_matrix: mat4x4<f32>,
    projection_matrix: mat4x4<f32>,
};

struct BrdfTileParams {
    light_dir: vec3<f32>,            // towards the light; normalised again below
    _pad0: f32,
    light_color: vec3<f32>,
    light_intensity: f32,
    camera_pos: vec3<f32>,
    _pad1: f32,
    base_color: vec3<f32>,
    metallic: f32,
    roughness: f32,
    ndf_only: u32,                   // normalised GGX distribution
    g_only: u32,                     // Smith masking term
    dfg_only: u32,                   // normalised specular core
    spec_only: u32,                  // specular only
    roughness_visualize: u32,        // roughness as grey
    f0: vec3<f32>,                   // reflectance at normal incidence (host)
    _pad_f0: f32,
    clearcoat: f32,
    clearcoat_roughness: f32,
    sheen: f32,
    sheen_tint: f32,                 // 0 white sheen, 1 base-coloured sheen
    specular_tint: f32,              // carried, not read
    debug_lambert_only: u32,
    debug_diffuse_only: u32,
    debug_energy: u32,
    debug_d: u32,
    debug_g_dbg: u32,                // declared, not read
    debug_spec_no_nl: u32,
    debug_angle_sweep: u32,
    debug_angle_component: u32,      // 0 specular, 1 diffuse, other combined
    debug_no_srgb: u32,
    debug_kind: u32,                 // 0 full, 1 distribution, 2 masking, 3 Fresnel
    _pad_debug_kind: vec3<u32>,
};

// The tile's own 48-byte shading block.
struct ShadingParamsGPU {
    brdf: u32,
    metallic: f32,
    roughness: f32,
    sheen: f32,
    clearcoat: f32,
    subsurface: f32,
    anisotropy: f32,
    exposure: f32,
    output_mode: u32,                // 0 linear, 1 sRGB
    _pad_out0: u32,
    _pad_out1: u32,
    _pad_out2: u32,
};

struct DebugPush {
    mode: u32,
    roughness: f32,
    _pad: vec2<f32>,
};

// [0] min N.L, [1] max N.L, [2] min N.V, [3] max N.V, as u32(x * 4294967295).
struct DebugBuffer {
    values: array<atomic<u32>, 4>,
};

// The blocks whose values steer fs_main's branches are read-only storage, not
// uniforms: the software Vulkan driver would specialise the shader on their
// values in every command buffer and keep each copy.
@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var<storage, read> params: BrdfTileParams;
@group(0) @binding(2) var<storage, read> shading: ShadingParamsGPU;
@group(0) @binding(3) var<storage, read_write> debug_buffer: DebugBuffer;
@group(0) @binding(7) var<storage, read> debug_push: DebugPush;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) normal: vec3<f32>,
    @location(3) tangent: vec3<f32>,
    @location(4) bitangent: vec3<f32>,
};

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) world_normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
};

// ---- helpers ---------------------------------------------------------------

fn is_nan_f32(x: f32) -> bool {
    return x != x;
}

fn any_nan(c: vec3<f32>) -> bool {
    return is_nan_f32(c.x) || is_nan_f32(c.y) || is_nan_f32(c.z);
}

fn alpha_from_roughness(r: f32) -> f32 {
    return max(1e-4, r * r);
}

fn ggx_ndf(NoH: f32, alpha: f32) -> f32 {
    let n = saturate(NoH);
    let a2 = alpha * alpha;
    let d = n * n * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d + 1e-8);
}

// Half vector of V and L; N when V + L is exactly zero.
fn half_vector(N: vec3<f32>, V: vec3<f32>, L: vec3<f32>) -> vec3<f32> {
    let h = V + L;
    if (all(h == vec3<f32>(0.0))) {
        return N;
    }
    return normalize(h);
}

// (N.V, N.L, N.H), saturated.
fn wi3_cosines(n_in: vec3<f32>, v_in: vec3<f32>, l_in: vec3<f32>) -> vec3<f32> {
    let N = normalize(n_in);
    let V = normalize(v_in);
    let L = normalize(l_in);
    let H = half_vector(N, V, L);
    return vec3<f32>(saturate(dot(N, V)), saturate(dot(N, L)), saturate(dot(N, H)));
}

// d never falls below a2 (its value at N = H), so the peak stays finite and
// the brightest point of the lobe.
fn D_ggx(alpha: f32, NoH: f32) -> f32 {
    let a2 = alpha * alpha;
    let n = clamp(NoH, 0.0, 1.0);
    let d = max(n * n * (a2 - 1.0) + 1.0, a2);
    return a2 / (PI * d * d);
}

fn distribution_ggx(NoH: f32, roughness: f32) -> f32 {
    return D_ggx(clamp(roughness * roughness, 1e-4, 1.0), NoH);
}

fn fresnel_schlick(cos_theta: f32, F0: vec3<f32>) -> vec3<f32> {
    let f = pow(clamp(1.0 - cos_theta, 0.0, 1.0), 5.0);
    return F0 + (vec3<f32>(1.0) - F0) * f;
}

fn fresnel_schlick_scalar(cos_theta: f32, F0: f32) -> f32 {
    let f = pow(clamp(1.0 - cos_theta, 0.0, 1.0), 5.0);
    return F0 + (1.0 - F0) * f;
}

fn spec_den(NoL: f32, NoV: f32) -> f32 {
    return max(4.0 * NoL * NoV, 1e-4);
}

fn lambda_term(x: f32, a2: f32) -> f32 {
    let xc = clamp(x, 1e-4, 1.0);
    let t2 = (1.0 - xc * xc) / (xc * xc);
    return 0.5 * (sqrt(1.0 + a2 * t2) - 1.0);
}

// Height-correlated Smith masking; the roughness itself is the alpha here.
fn geometry_smith_correlated(NoV: f32, NoL: f32, roughness: f32) -> f32 {
    let a = clamp(roughness, 1e-4, 1.0);
    let a2 = a * a;
    return clamp(1.0 / (1.0 + lambda_term(NoV, a2) + lambda_term(NoL, a2)), 0.0, 1.0);
}

fn geometry_smith_ggx(NoV: f32, NoL: f32, roughness: f32) -> f32 {
    let a = clamp(roughness, 1e-4, 1.0);
    let k = (a + 1.0) * (a + 1.0) / 8.0;
    let gv = NoV / (NoV * (1.0 - k) + k);
    let gl = NoL / (NoL * (1.0 - k) + k);
    return gv * gl;
}

fn distribution_charlie(NoH: f32, roughness: f32) -> f32 {
    let alpha = max(roughness, 1e-3);
    let inv_alpha = 1.0 / alpha;
    return ((2.0 + inv_alpha) / (2.0 * PI)) * pow(saturate(NoH), inv_alpha);
}

fn burley_diffuse(base: vec3<f32>, NoL: f32, NoV: f32, VoH: f32, roughness: f32) -> vec3<f32> {
    let r = clamp(roughness, 0.0, 1.0);
    let fd90 = 0.5 + 2.0 * r * VoH * VoH;
    let light_scatter = 1.0 + (fd90 - 1.0) * pow(1.0 - NoL, 5.0);
    let view_scatter = 1.0 + (fd90 - 1.0) * pow(1.0 - NoV, 5.0);
    return base * INV_PI * light_scatter * view_scatter;
}

// Share of energy lost by single scattering; F0 does not enter.
fn energy_comp_factor(F0: vec3<f32>, roughness: f32) -> f32 {
    let r = clamp(roughness, 0.0, 1.0);
    let g = 1.0 - r;
    let e = clamp(0.04 * g + 0.5 * g * g + 0.16 * r + 0.01, 0.0, 1.0);
    return clamp(1.0 - e, 0.0, 1.0);
}

fn linear_to_srgb(c: vec3<f32>) -> vec3<f32> {
    let hi = 1.055 * pow(max(c, vec3<f32>(0.0)), vec3<f32>(1.0 / 2.4)) - vec3<f32>(0.055);
    let lo = 12.92 * c;
    return clamp(select(lo, hi, c > vec3<f32>(0.0031308)), vec3<f32>(0.0), vec3<f32>(1.0));
}

fn apply_debug_stamp(uv: vec2<f32>, c: vec3<f32>, stamp: vec3<f32>) -> vec3<f32> {
    if (uv.y < 0.05) {
        return stamp;
    }
    return c;
}

fn finalize_output_linear(c: vec3<f32>) -> vec4<f32> {
    if (params.debug_no_srgb != 0u) {
        return vec4<f32>(c, 1.0);
    }
    if (shading.output_mode == 1u) {
        return vec4<f32>(linear_to_srgb(c), 1.0);
    }
    return vec4<f32>(c, 1.0);
}

fn raw(c: vec3<f32>) -> vec4<f32> {
    return vec4<f32>(c, 1.0);
}

fn grey(v: f32) -> vec4<f32> {
    return vec4<f32>(v, v, v, 1.0);
}

fn encode_unit(x: f32) -> u32 {
    return u32(clamp(x, 0.0, 1.0) * 4294967295.0);
}

// ---- the four BRDFs --------------------------------------------------------

// Clamped cosines of one light/view pair; `lit` is false where the half vector
// is undefined or either direction is below the horizon (the lobe is black).
struct LobeCosines {
    NoH: f32,
    NoV: f32,
    NoL: f32,
    VoH: f32,
    lit: bool,
}

fn lobe_cosines(n_in: vec3<f32>, v_in: vec3<f32>, l_in: vec3<f32>) -> LobeCosines {
    let N = normalize(n_in);
    let V = normalize(v_in);
    let L = normalize(l_in);
    var c = LobeCosines(0.0, 0.0, 0.0, 0.0, false);
    if (length(V + L) < 1e-6) {
        return c;
    }
    let H = normalize(V + L);
    c.NoH = saturate(dot(N, H));
    c.NoV = saturate(dot(N, V));
    c.NoL = saturate(dot(N, L));
    c.VoH = saturate(dot(V, H));
    c.lit = c.NoV >= 1e-6 && c.NoL >= 1e-6;
    return c;
}

fn brdf_lambert(base: vec3<f32>) -> vec3<f32> {
    return base * INV_PI;
}

// Normalised Blinn-Phong.
fn brdf_phong(n_in: vec3<f32>, v_in: vec3<f32>, l_in: vec3<f32>, base: vec3<f32>, roughness: f32) -> vec3<f32> {
    let c = lobe_cosines(n_in, v_in, l_in);
    if (!c.lit) {
        return vec3<f32>(0.0);
    }
    let NoH = c.NoH;
    let NoV = c.NoV;
    let NoL = c.NoL;
    let VoH = c.VoH;
    let alpha = clamp(roughness * roughness, 1e-4, 1.0);
    let s = max(1.0, 2.0 / (alpha * alpha) - 2.0);
    let D = (s + 2.0) * (1.0 / (2.0 * PI)) * pow(NoH, s);
    let F = fresnel_schlick(VoH, vec3<f32>(0.04));
    let specular = D * F * 0.5;
    let diffuse = (vec3<f32>(1.0) - F) * base * INV_PI;
    let result = diffuse + specular;
    if (any_nan(result)) {
        return vec3<f32>(0.0);
    }
    return result;
}

// The GGX specular lobe D F G / (4 N.L N.V) for Fresnel term F; 0 where it is NaN.
fn ggx_specular(c: LobeCosines, F: vec3<f32>, roughness: f32) -> vec3<f32> {
    let D = distribution_ggx(c.NoH, roughness);
    let G = geometry_smith_correlated(c.NoV, c.NoL, roughness);
    let specular = D * F * G / spec_den(c.NoL, c.NoV);
    if (any_nan(specular)) {
        return vec3<f32>(0.0);
    }
    return specular;
}

// Cook-Torrance with the GGX distribution and height-correlated Smith masking.
fn brdf_ggx(n_in: vec3<f32>, v_in: vec3<f32>, l_in: vec3<f32>, base: vec3<f32>, metallic: f32,
            roughness: f32) -> vec3<f32> {
    let c = lobe_cosines(n_in, v_in, l_in);
    if (!c.lit) {
        return vec3<f32>(0.0);
    }
    let F0 = mix(vec3<f32>(0.04), base, metallic);
    let F = fresnel_schlick(c.VoH, F0);
    let specular = max(ggx_specular(c, F, roughness), vec3<f32>(0.0));
    let diffuse = (vec3<f32>(1.0) - F) * (1.0 - metallic) * base * INV_PI;
    let result = diffuse + specular;
    if (any_nan(result)) {
        return vec3<f32>(0.0);
    }
    return result;
}

// Principled: GGX specular with energy compensation, Burley diffuse, optional
// clearcoat and sheen lobes.
fn brdf_disney(n_in: vec3<f32>, v_in: vec3<f32>, l_in: vec3<f32>, base: vec3<f32>, metallic: f32,
               roughness: f32) -> vec3<f32> {
    let c = lobe_cosines(n_in, v_in, l_in);
    if (!c.lit) {
        return vec3<f32>(0.0);
    }
    let NoH = c.NoH;
    let NoV = c.NoV;
    let NoL = c.NoL;
    let VoH = c.VoH;
    // 0.04 = ((1.5 - 1) / (1.5 + 1))^2, a dielectric of index 1.5.
    let F0 = mix(vec3<f32>(0.04), base, metallic);
    let F = fresnel_schlick(VoH, F0);
    let specular = clamp(ggx_specular(c, F, roughness), vec3<f32>(0.0), vec3<f32>(10.0)) *
                   energy_comp_factor(F0, roughness);
    let diffuse = burley_diffuse(base, NoL, NoV, VoH, roughness) * (vec3<f32>(1.0) - F) * (1.0 - metallic);
    var result = diffuse + specular;

    if (params.clearcoat > 1e-4) {
        let rc = clamp(params.clearcoat_roughness, 0.03, 0.2);
        let Dc = distribution_ggx(NoH, rc);
        let Fc = fresnel_schlick_scalar(VoH, 0.04);
        let Gc = geometry_smith_ggx(NoV, NoL, rc);
        let coat = Dc * Fc * Gc / spec_den(NoL, NoV);
        let w = params.clearcoat * Fc;
        result = result * (1.0 - w) + vec3<f32>(coat * w);
    }
    if (params.sheen > 1e-4) {
        let tint = mix(vec3<f32>(1.0), base, params.sheen_tint);
        result += tint * distribution_charlie(NoH, roughness) * params.sheen * pow(1.0 - NoV, 5.0) * INV_PI;
    }
    if (any_nan(result)) {
        return vec3<f32>(0.0);
    }
    return result;
}

// ---- stages ----------------------------------------------------------------

@vertex
fn vs_main(input: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    let world = uniforms.model_matrix * vec4<f32>(input.position, 1.0);
    out.clip_position = uniforms.projection_matrix * uniforms.view_matrix * world;
    out.world_position = world.xyz;
    out.world_normal = normalize((uniforms.model_matrix * vec4<f32>(input.normal, 0.0)).xyz);
    out.uv = input.uv;
    return out;
}

@fragment
fn fs_main(input: VertexOutput) -> @location(0) vec4<f32> {
    let radiance = params.light_color * params.light_intensity;
    let exposure = shading.exposure;
    let shading_roughness = shading.roughness;
    let shading_metallic = shading.metallic;
    let base = params.base_color;

    var N = normalize(input.world_normal);
    var V = normalize(params.camera_pos - input.world_position);
    var L = normalize(params.light_dir);

    // Fixed-angle sweep: the normal tilts from +Z towards +X across the tile.
    if (params.debug_angle_sweep != 0u) {
        N = normalize(vec3<f32>(mix(0.0, 0.99, input.uv.x), 0.0, 1.0));
        V = vec3<f32>(0.0, 0.0, 1.0);
        L = vec3<f32>(0.0, 0.0, 1.0);
    }

    let NoL = saturate(dot(N, L));
    let NoV = saturate(dot(N, V));
    let H = half_vector(N, V, L);
    let NoH = saturate(dot(N, H));
    let VoH = saturate(dot(V, H));

    var Dd = 0.0;
    var Gd = 0.0;
    var Fd = vec3<f32>(0.0);
    if (NoL > 0.0 && NoV > 0.0) {
        Dd = distribution_ggx(NoH, shading_roughness);
        Gd = geometry_smith_correlated(NoV, NoL, shading_roughness);
        Fd = fresnel_schlick(VoH, mix(vec3<f32>(0.04), base, shading_metallic));
    }

    // Debug push views.
    if (debug_push.mode != 0u) {
        let c = wi3_cosines(N, V, L);
        let nov = c.x;
        let nol = c.y;
        let noh = c.z;
        let rho = debug_push.roughness;
        if (debug_push.mode == 1u) {
            var v = 0.0;
            if (nol > 0.0 && nov > 0.0) {
                v = saturate(0.35 * ggx_ndf(noh, alpha_from_roughness(rho)));
            }
            return grey(v);
        }
        if (debug_push.mode == 2u) {
            var v = 0.0;
            if (nol > 0.0 && nov > 0.0) {
                v = geometry_smith_correlated(nov, nol, rho);
            }
            return grey(v);
        }
        if (debug_push.mode == 3u) {
            if (nol <= 0.0 || nov <= 0.0) {
                return grey(0.0);
            }
            let h = half_vector(N, V, L);
            let spec = distribution_ggx(saturate(dot(N, h)), rho) * fresnel_schlick(saturate(dot(V, h)), params.f0)
                * geometry_smith_correlated(nov, nol, rho) / spec_den(nol, nov);
            return raw(spec * radiance * nol * exposure);
        }
    }

    // Range of N.L and N.V over every fragment that gets this far. Every
    // fragment updates the same four words, which serialises the rasteriser's
    // threads, so the ranges are measured only in the variant that asks.
    if (MEASURE_DOT_RANGES) {
        let nl_bits = encode_unit(NoL);
        let nv_bits = encode_unit(NoV);
        atomicMin(&debug_buffer.values[0], nl_bits);
        atomicMax(&debug_buffer.values[1], nl_bits);
        atomicMin(&debug_buffer.values[2], nv_bits);
        atomicMax(&debug_buffer.values[3], nv_bits);
    }

    if (params.roughness_visualize != 0u) {
        return grey(params.roughness);
    }

    if (params.debug_lambert_only != 0u) {
        return finalize_output_linear(base * INV_PI * radiance * NoL * exposure);
    }

    if (params.debug_diffuse_only != 0u) {
        let h = half_vector(N, V, L);
        let nov = saturate(dot(N, V));
        let nol = saturate(dot(N, L));
        let voh = saturate(dot(V, h));
        if (nov < 1e-6 || nol < 1e-6) {
            return finalize_output_linear(vec3<f32>(0.0));
        }
        let F = fresnel_schlick(voh, mix(vec3<f32>(0.04), base, params.metallic));
        var diffuse: vec3<f32>;
        if (shading.brdf == BRDF_DISNEY_PRINCIPLED) {
            diffuse = burley_diffuse(base, nol, nov, voh, shading_roughness) * (vec3<f32>(1.0) - F)
                * (1.0 - shading_metallic);
        } else {
            diffuse = (vec3<f32>(1.0) - F) * (1.0 - shading_metallic) * base * INV_PI;
        }
        return finalize_output_linear(diffuse * radiance * nol * exposure);
    }

    if (params.g_only != 0u) {
        if (NoL <= 0.0 || NoV <= 0.0) {
            return grey(0.0);
        }
        return grey(geometry_smith_correlated(NoV, NoL, params.roughness));
    }

    if (params.debug_d != 0u) {
        if (NoL <= 0.0 || NoV <= 0.0) {
            return grey(0.0);
        }
        let h = half_vector(N, V, L);
        let noh = saturate(dot(N, h));
        let alpha = max(1e-4, params.roughness * params.roughness);
        let a2 = alpha * alpha;
        let d = noh * noh * (a2 - 1.0) + 1.0;
        let D = a2 / (PI * d * d);
        return grey(saturate(0.35 * D));
    }

    if (params.dfg_only != 0u) {
        if (NoL <= 0.0 || NoV <= 0.0) {
            return grey(0.0);
        }
        let h = normalize(V + L);
        let noh = max(dot(N, h), 0.0);
        let voh = max(dot(V, h), 0.0);
        let spec = distribution_ggx(noh, params.roughness) * fresnel_schlick(voh, params.f0)
            * geometry_smith_correlated(NoV, NoL, params.roughness) / spec_den(NoL, NoV);
        let alpha = clamp(params.roughness * params.roughness, 1e-4, 1.0);
        let a2 = alpha * alpha;
        return finalize_output_linear(clamp(spec * PI * a2, vec3<f32>(0.0), vec3<f32>(1.0)));
    }

    if (params.spec_only != 0u) {
        if (NoL <= 0.0 || NoV <= 0.0) {
            return grey(0.0);
        }
        let h = normalize(V + L);
        let noh = max(dot(N, h), 0.0);
        let voh = max(dot(V, h), 0.0);
        let spec = distribution_ggx(noh, params.roughness) * fresnel_schlick(voh, params.f0)
            * geometry_smith_correlated(NoV, NoL, params.roughness) / spec_den(NoL, NoV);
        var out_c = spec;
        if (params.debug_spec_no_nl == 0u) {
            out_c = spec * radiance * NoL * exposure;
        }
        return finalize_output_linear(apply_debug_stamp(input.uv, out_c, vec3<f32>(0.0, 0.0, 1.0)));
    }

    if (params.ndf_only != 0u) {
        let h = normalize(V + L);
        let noh = max(dot(N, h), 0.0);
        let alpha = clamp(params.roughness * params.roughness, 1e-4, 1.0);
        let a2 = alpha * alpha;
        return finalize_output_linear(vec3<f32>(clamp(distribution_ggx(noh, params.roughness) * PI / a2, 0.0, 1.0)));
    }

    if (params.debug_energy != 0u) {
        let f0_energy = mix(vec3<f32>(0.04), base, params.metallic);
        if (shading.brdf == BRDF_DISNEY_PRINCIPLED) {
            return finalize_output_linear(vec3<f32>(energy_comp_factor(f0_energy, shading_roughness)));
        }
        let h = normalize(V + L);
        let F = fresnel_schlick(max(dot(V, h), 0.0), f0_energy);
        let kS = F;
        let kD = (vec3<f32>(1.0) - kS) * (1.0 - params.metallic);
        return finalize_output_linear(vec3<f32>(clamp(kS.r, 0.0, 1.0), clamp(kD.r, 0.0, 1.0),
                                                clamp(kS.r + kD.r, 0.0, 1.0)));
    }

    // Full BRDF.
    if (NoL <= 0.0) {
        return grey(0.0);
    }
    var f: vec3<f32>;
    switch (shading.brdf) {
        case BRDF_PHONG: {
            f = brdf_phong(N, V, L, base, shading_roughness);
        }
        case BRDF_COOK_TORRANCE_GGX: {
            f = brdf_ggx(N, V, L, base, shading_metallic, shading_roughness);
        }
        case BRDF_DISNEY_PRINCIPLED: {
            f = brdf_disney(N, V, L, base, shading_metallic, shading_roughness);
        }
        default: {
            f = brdf_lambert(base);
        }
    }
    let full = f * radiance * NoL * exposure;

    if (params.debug_kind != 0u) {
        switch (params.debug_kind) {
            case 1u: {
                return grey(Dd);
            }
            case 2u: {
                return grey(Gd);
            }
            case 3u: {
                return raw(Fd);
            }
            default: {
                return raw(full);
            }
        }
    }

    if (params.debug_angle_sweep != 0u) {
        if (params.debug_angle_component == 0u) {
            let h = normalize(V + L);
            let noh = max(dot(N, h), 0.0);
            let voh = max(dot(V, h), 0.0);
            let spec = distribution_ggx(noh, shading_roughness) * fresnel_schlick(voh, vec3<f32>(0.04))
                * geometry_smith_correlated(NoV, NoL, shading_roughness) / spec_den(NoL, NoV);
            return finalize_output_linear(spec);
        }
        if (params.debug_angle_component == 1u) {
            let kd = (vec3<f32>(1.0) - fresnel_schlick(NoV, vec3<f32>(0.04))) * (1.0 - shading_metallic);
            return finalize_output_linear(kd * base * INV_PI);
        }
        return finalize_output_linear(full);
    }

    return finalize_output_linear(full);
}
