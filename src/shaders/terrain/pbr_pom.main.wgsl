// Physically based terrain with parallax occlusion mapping: one module,
// appended to the lighting library (PI, saturate, fresnel_schlick_roughness,
// eval_ibl and the group-2 image-based-lighting bindings come from there).
//
// Derivatives (dpdx/dpdy) are taken at the top level of fs_main, in uniform
// control flow; texture reads inside loops and data-dependent branches use
// explicit levels or gradients.

// Pipeline switches, fixed for a frame. Each default keeps the run-time test
// of the uniforms; a frame's pipeline turns off what its uniforms leave off,
// and the code behind a switch that is off is compiled out (code behind a
// run-time test still runs, masked, on a SIMD driver).
override DEBUG_MODE: i32 = -1;  // the colour debug mode; below 0 read from u_overlay
override CAMERA_MODE: i32 = -1;  // 0 screen, 1 mesh; below 0 read from u_terrain
override SHADOWS_ENABLED: bool = true;
override SHADOW_TECHNIQUE: i32 = -1;  // below 0 read from csm_uniforms
override SURFACE_LAYERS_ENABLED: bool = true;
override MICRO_DETAIL_ENABLED: bool = true;
override HEIGHT_CURVE_ENABLED: bool = true;
// The x and y projections of the triplanar material lookup; off where their
// weights lie below float rounding (the base normal is constant, see vs_main).
override TRIPLANAR_SIDES: bool = true;

const TERRAIN_USE_SHADOWS: bool = true;
const SHADOW_MIN: f32 = 0.20;
const SHADOW_IBL_FACTOR: f32 = 0.20;
const AMBIENT_FLOOR: f32 = 0.18;
const SHADOW_DEBUG_NONE: u32 = 0u;
const SHADOW_DEBUG_CASCADES: u32 = 1u;
const SHADOW_DEBUG_RAW: u32 = 2u;
const POM_MAX_STEPS: u32 = 128u;
const POM_MAX_REFINE_STEPS: u32 = 32u;

const DBG_WATER_MASK_BINARY: i32 = 4;
const DBG_WATER_MASK_RAW: i32 = 5;
const DBG_IBL_ONLY: i32 = 6;
const DBG_PBR_DIFFUSE_ONLY: i32 = 7;
const DBG_PBR_SPECULAR_ONLY: i32 = 8;
const DBG_PBR_FRESNEL: i32 = 9;
const DBG_PBR_NDOTV: i32 = 10;
const DBG_PBR_ROUGHNESS: i32 = 11;
const DBG_PBR_ENERGY: i32 = 12;
const DBG_PBR_LINEAR_COMBINED: i32 = 13;
const DBG_PBR_LINEAR_DIFFUSE: i32 = 14;
const DBG_PBR_LINEAR_SPECULAR: i32 = 15;
const DBG_PBR_RECOMP_ERROR: i32 = 16;
const DBG_SPECAA_SPARKLE: i32 = 17;
const DBG_POM_OFFSET_MAG: i32 = 18;
const DBG_SPECAA_SIGMA2: i32 = 19;
const DBG_SPECAA_SPARKLE_SIGMA2: i32 = 20;
const DBG_TRIPLANAR_WEIGHTS: i32 = 21;
const DBG_TRIPLANAR_CHECKER: i32 = 22;
const DBG_FLAKE_NO_SPECULAR: i32 = 23;
const DBG_FLAKE_NO_HEIGHT_NORMAL: i32 = 24;
const DBG_FLAKE_DDXDDY_NORMAL: i32 = 25;
const DBG_FLAKE_HEIGHT_LOD: i32 = 26;
const DBG_FLAKE_NORMAL_BLEND: i32 = 27;
const DBG_RAW_SSAO: i32 = 28;
const DBG_SUN_VIS: i32 = 29;
const DBG_NDOTL: i32 = 30;
const DBG_SHADOW_FACTOR: i32 = 31;
const DBG_PRE_TONEMAP: i32 = 32;
const DBG_SHADOW_TECHNIQUE: i32 = 33;
const DBG_VIEW_DEPTH: i32 = 40;
const DBG_NDC_DEPTH: i32 = 41;
const DBG_VIEW_POS_XYZ: i32 = 42;

struct TerrainUniforms {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    sun_exposure: vec4<f32>,
    spacing_h_exag: vec4<f32>,
    camera_mode_params: vec4<f32>,
};

struct TerrainShadingUniforms {
    triplanar_params: vec4<f32>,
    pom_steps: vec4<f32>,
    layer_heights: vec4<f32>,
    layer_roughness: vec4<f32>,
    layer_metallic: vec4<f32>,
    layer_control: vec4<f32>,
    light_params: vec4<f32>,
    clamp0: vec4<f32>,
    clamp1: vec4<f32>,
    clamp2: vec4<f32>,
    height_curve: vec4<f32>,
};

struct OverlayUniforms {
    params0: vec4<f32>,
    params1: vec4<f32>,
    params2: vec4<f32>,
    params3: vec4<f32>,
    params4: vec4<f32>,
    params5: vec4<f32>,
};

struct IblUniforms {
    intensity: f32,
    sin_theta: f32,
    cos_theta: f32,
    specular_mip_count: f32,
};

struct FogUniforms {
    fog_density: f32,
    fog_height_falloff: f32,
    fog_base_height: f32,
    camera_height: f32,
    fog_inscatter: vec3<f32>,
    aerial_perspective: f32,
};

struct WaterReflectionUniforms {
    reflection_view_proj: mat4x4<f32>,
    water_plane: vec4<f32>,
    reflection_params: vec4<f32>,
    camera_world_pos: vec4<f32>,
    enable_flags: vec4<f32>,
};

struct MaterialLayerUniforms {
    snow_params0: vec4<f32>,
    snow_params1: vec4<f32>,
    snow_color: vec4<f32>,
    rock_params: vec4<f32>,
    rock_color: vec4<f32>,
    wetness_params: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u_terrain: TerrainUniforms;
@group(0) @binding(1) var height_tex: texture_2d<f32>;
@group(0) @binding(2) var height_samp: sampler;
@group(0) @binding(3) var material_albedo_tex: texture_2d_array<f32>;
@group(0) @binding(4) var material_samp: sampler;
@group(0) @binding(5) var<uniform> u_shading: TerrainShadingUniforms;
@group(0) @binding(6) var colormap_tex: texture_2d<f32>;
@group(0) @binding(7) var colormap_samp: sampler;
@group(0) @binding(8) var<storage, read> u_overlay: OverlayUniforms;
@group(0) @binding(9) var height_curve_lut_tex: texture_2d<f32>;
@group(0) @binding(11) var water_mask_tex: texture_2d<f32>;
@group(0) @binding(12) var ao_debug_tex: texture_2d<f32>;
@group(0) @binding(13) var ao_debug_samp: sampler;
@group(0) @binding(16) var height_ao_tex: texture_2d<f32>;
@group(0) @binding(18) var sun_vis_tex: texture_2d<f32>;

@group(2) @binding(4) var<storage, read> u_ibl: IblUniforms;

@group(3) @binding(0) var<storage, read> csm_uniforms: CsmUniforms;
@group(3) @binding(1) var shadow_maps: texture_depth_2d_array;
@group(3) @binding(2) var shadow_sampler: sampler_comparison;
@group(3) @binding(3) var moment_maps: texture_2d_array<f32>;
@group(3) @binding(4) var moment_sampler: sampler;

@group(4) @binding(0) var<storage, read> fog_uniforms: FogUniforms;

@group(5) @binding(0) var<storage, read> water_reflection_uniforms: WaterReflectionUniforms;
@group(5) @binding(1) var reflection_texture: texture_2d<f32>;
@group(5) @binding(2) var reflection_sampler: sampler;

@group(6) @binding(0) var<storage, read> material_layer_uniforms: MaterialLayerUniforms;

struct VertexOutput {
    @invariant @builtin(position) clip_position: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) world_normal: vec3<f32>,
    @location(2) tex_coord: vec2<f32>,
};

struct FragmentOutput {
    @location(0) color: vec4<f32>,
    @location(1) aov_albedo: vec4<f32>,
    @location(2) aov_normal: vec4<f32>,
    @location(3) aov_depth: vec4<f32>,
};

// Integer knobs carried in floats.
fn round_u(v: f32) -> i32 {
    return i32(v + 0.5);
}

// ---------------------------------------------------------------- heights

fn lut_value(t: f32) -> f32 {
    let w = textureDimensions(height_curve_lut_tex, 0).x;
    let x = u32(round(clamp(t, 0.0, 1.0) * f32(max(i32(w) - 1, 0))));
    return textureLoad(height_curve_lut_tex, vec2<u32>(x, 0u), 0).r;
}

fn apply_height_curve(t: f32) -> f32 {
    let mode = round_u(u_shading.height_curve.x);
    let strength = clamp(u_shading.height_curve.y, 0.0, 1.0);
    if (!HEIGHT_CURVE_ENABLED || strength <= 0.0) {
        return t;
    }
    var curved = t;
    if (mode == 1) {
        curved = pow(t, max(u_shading.height_curve.z, 0.01));
    } else if (mode == 2) {
        curved = t * t * (3.0 - 2.0 * t);
    } else if (mode == 3) {
        curved = lut_value(t);
    }
    return mix(t, curved, strength);
}

fn raw_height(uv: vec2<f32>, level: f32) -> f32 {
    return textureSampleLevel(height_tex, height_samp, clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)), level).r;
}

// The height range and curve applied to a raw height.
fn shaped_height(h_raw: f32) -> f32 {
    let h_min = u_shading.clamp0.x;
    let h_max = u_shading.clamp0.y;
    let t = clamp((h_raw - h_min) / max(h_max - h_min, 1e-6), 0.0, 1.0);
    return h_min + apply_height_curve(t) * (h_max - h_min);
}

// The drawn vertices' height: bilinear between texel centres like the
// fragment stage's heights, so a mesh finer than the map has no terraces.
fn geometric_height(uv: vec2<f32>) -> f32 {
    return shaped_height(bilinear_load(height_tex, uv, 0));
}

// ---------------------------------------------------------------- micro-detail

fn hash3(p: vec3<f32>) -> f32 {
    var q = fract(p * 0.1031);
    q = q + dot(q, q.yzx + vec3<f32>(33.33));
    return fract((q.x + q.y) * q.z);
}

fn value_noise(p: vec3<f32>) -> f32 {
    let cell = floor(p);
    let f = fract(p);
    let u = f * f * (vec3<f32>(3.0) - 2.0 * f);
    let x00 = mix(hash3(cell), hash3(cell + vec3<f32>(1.0, 0.0, 0.0)), u.x);
    let x10 = mix(hash3(cell + vec3<f32>(0.0, 1.0, 0.0)), hash3(cell + vec3<f32>(1.0, 1.0, 0.0)), u.x);
    let x01 = mix(hash3(cell + vec3<f32>(0.0, 0.0, 1.0)), hash3(cell + vec3<f32>(1.0, 0.0, 1.0)), u.x);
    let x11 = mix(hash3(cell + vec3<f32>(0.0, 1.0, 1.0)), hash3(cell + vec3<f32>(1.0, 1.0, 1.0)), u.x);
    return mix(mix(x00, x10, u.y), mix(x01, x11, u.y), u.z);
}

fn procedural_detail_normal(p: vec3<f32>) -> vec3<f32> {
    let e = 0.1;
    let g = vec3<f32>(value_noise(p + vec3<f32>(e, 0.0, 0.0)) - value_noise(p - vec3<f32>(e, 0.0, 0.0)),
                      value_noise(p + vec3<f32>(0.0, e, 0.0)) - value_noise(p - vec3<f32>(0.0, e, 0.0)),
                      value_noise(p + vec3<f32>(0.0, 0.0, e)) - value_noise(p - vec3<f32>(0.0, 0.0, e))) * 2.0;
    return normalize(vec3<f32>(g.x, g.z, 1.0));
}

fn reoriented_blend(b: vec3<f32>, d: vec3<f32>) -> vec3<f32> {
    let t = b + vec3<f32>(0.0, 0.0, 1.0);
    let u = d * vec3<f32>(-1.0, -1.0, 1.0);
    return normalize(t * dot(t, u) - u * t.z);
}

// 1 up to the fade start, 0 from the fade end, smooth between.
fn detail_fade(d: f32) -> f32 {
    let start = max(u_overlay.params5.x, 0.0);
    let end = max(u_overlay.params5.y, start + 1.0);
    if (d <= start) {
        return 1.0;
    }
    if (d >= end) {
        return 0.0;
    }
    let t = (d - start) / (end - start);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

fn micro_detail_normal(n: vec3<f32>, p: vec3<f32>, fade: f32) -> vec3<f32> {
    let strength = clamp(u_overlay.params4.z, 0.0, 1.0);
    if (fade <= 0.0 || strength <= 0.0) {
        return n;
    }
    // The projections are of the z-up world position.
    let w = triplanar_weights(swap_up(n), 4.0);
    let k = 1.0 / max(u_overlay.params4.y, 0.1);
    let dx = procedural_detail_normal(vec3<f32>(0.0, p.y, p.z) * k);
    let dy = procedural_detail_normal(vec3<f32>(p.x, 0.0, p.z) * k);
    let dz = procedural_detail_normal(vec3<f32>(p.x, p.y, 0.0) * k);
    let detail = normalize(dx * w.x + dy * w.y + dz * w.z);
    // Blended in the tangent space of n, where n itself is (0, 0, 1).
    let up = vec3<f32>(0.0, 0.0, 1.0);
    let blended = reoriented_blend(up, mix(up, detail, strength * fade));
    return normalize(tangent_frame(n, blended));
}

// A fixed hue shift by slope, height and saturation.
fn hue_variation(c: vec3<f32>, slope_factor: f32, height_norm: f32) -> vec3<f32> {
    let s = 0.08;
    let hi = max(c.r, max(c.g, c.b));
    let lo = min(c.r, min(c.g, c.b));
    let delta = hi - lo;
    if (delta < 0.001) {
        return c;
    }
    var hue: f32;
    if (hi == c.r) {
        hue = ((c.g - c.b) / delta) / 6.0;
        if (hue < 0.0) {
            hue += 1.0;
        }
    } else if (hi == c.g) {
        hue = (2.0 + (c.b - c.r) / delta) / 6.0;
    } else {
        hue = (4.0 + (c.r - c.g) / delta) / 6.0;
    }
    let saturation = delta / hi;
    let value = hi;
    let new_hue = fract(hue + (slope_factor - 0.5) * s + (height_norm - 0.5) * s * 0.4 + (saturation - 0.5) * s * 0.5);
    let chroma = saturation * value;
    let x = chroma * (1.0 - abs(fract(new_hue * 6.0) * 2.0 - 1.0));
    let m = value - chroma;
    let h = new_hue * 6.0;
    var rgb: vec3<f32>;
    if (h < 1.0) {
        rgb = vec3<f32>(chroma, x, 0.0);
    } else if (h < 2.0) {
        rgb = vec3<f32>(x, chroma, 0.0);
    } else if (h < 3.0) {
        rgb = vec3<f32>(0.0, chroma, x);
    } else if (h < 4.0) {
        rgb = vec3<f32>(0.0, x, chroma);
    } else if (h < 5.0) {
        rgb = vec3<f32>(x, 0.0, chroma);
    } else {
        rgb = vec3<f32>(chroma, 0.0, x);
    }
    return rgb + vec3<f32>(m);
}

// ---------------------------------------------------------------- surface layers

// Wetness, rock and snow over the land albedo, in that order. `n` is the
// drawn surface's normal (z up); `altitude` the world z.
fn surface_layers(albedo_in: vec3<f32>, n: vec3<f32>, altitude: f32) -> vec3<f32> {
    let m = material_layer_uniforms;
    let slope = acos(clamp(n.z, -1.0, 1.0));
    var aspect = 0.0;
    if (length(n.xy) > 0.001) {
        aspect = atan2(n.x, n.y);
        if (aspect < 0.0) {
            aspect += 2.0 * 3.14159265;
        }
    }
    var albedo = albedo_in;
    if (m.wetness_params.z >= 0.5) {
        let flat_ground = 1.0 - clamp(slope / (3.14159265 * 0.25), 0.0, 1.0);
        albedo = albedo * (1.0 - flat_ground * m.wetness_params.y * m.wetness_params.x);
    }
    if (m.rock_params.w >= 0.5) {
        let weight = clamp((slope - m.rock_params.x) / max(m.rock_params.y, 0.001), 0.0, 1.0);
        albedo = mix(albedo, m.rock_color.rgb, weight);
    }
    if (m.snow_params1.z >= 0.5) {
        let p0 = m.snow_params0;
        let altitude_factor = clamp((altitude - p0.x) / max(p0.y, 0.001), 0.0, 1.0);
        let slope_factor = 1.0 - clamp((slope - p0.z + p0.w) / max(p0.w, 0.001), 0.0, 1.0);
        let aspect_factor = mix(1.0, 0.5 + 0.5 * cos(aspect), m.snow_params1.x);
        albedo = mix(albedo, m.snow_color.rgb, altitude_factor * slope_factor * aspect_factor);
    }
    return albedo;
}

// ---------------------------------------------------------------- shadows

// The point the shadow maps are looked up at: rebuilt from the texture
// coordinate and the raw height there (bilinear, as the shadow depth pass
// draws it), with that pass's curve (it has no lookup table: that mode counts
// as linear there and here).
fn shadow_position(uv: vec2<f32>, h_raw: f32) -> vec3<f32> {
    let t = range_fraction(h_raw);
    var curved = t;
    if (round_u(u_shading.height_curve.x) != 3) {
        curved = apply_height_curve(t);
    }
    let xy = (uv - vec2<f32>(0.5)) * u_terrain.spacing_h_exag.x;
    let relief = (u_shading.clamp0.y - u_shading.clamp0.x) * u_terrain.spacing_h_exag.z;
    return vec3<f32>(xy, curved * relief);
}

// Chebyshev's one-sided bound.
fn moment_bound(mean: f32, variance: f32, t: f32) -> f32 {
    if (t <= mean) {
        return 1.0;
    }
    let d = t - mean;
    return variance / (variance + d * d);
}

fn reduce_leak(v: f32, amount: f32) -> f32 {
    if (amount > 0.0) {
        return clamp(v - amount, 0.0, 1.0);
    }
    return v;
}

fn shadow_compare(uv: vec2<f32>, layer: i32, reference: f32) -> f32 {
    return textureSampleCompareLevel(shadow_maps, shadow_sampler, uv, layer, reference);
}

fn shadow_filter(uv: vec2<f32>, layer: i32, reference: f32, radius: i32, texel: f32) -> f32 {
    var sum = 0.0;
    for (var y = -radius; y <= radius; y++) {
        for (var x = -radius; x <= radius; x++) {
            sum += shadow_compare(uv + vec2<f32>(f32(x), f32(y)) * texel, layer, reference);
        }
    }
    let side = f32(2 * radius + 1);
    return sum / (side * side);
}

// Light-space projection of `p` in cascade `c`: (u, v, depth).
fn shadow_coordinate(c: u32, p: vec3<f32>) -> vec3<f32> {
    let clip = csm_uniforms.cascades[c].light_view_proj * vec4<f32>(p, 1.0);
    let ndc = clip.xyz / clip.w;
    return vec3<f32>(ndc.x * 0.5 + 0.5, ndc.y * -0.5 + 0.5, ndc.z);
}

// Visibility in [0, 1] of `p` in cascade `c`; `n_l` is the cosine between the
// surface normal and the direction towards the light.
fn sample_cascade(c: u32, p: vec3<f32>, n_l: f32) -> f32 {
    if (csm_uniforms.cascade_count == 0u) {
        return 1.0;
    }
    let coord = shadow_coordinate(c, p);
    let uv = coord.xy;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
        return 1.0;
    }
    let slope = clamp(1.0 - max(n_l, 0.0), 0.0, 1.0);
    let bias = csm_uniforms.depth_bias + csm_uniforms.slope_bias * slope + csm_uniforms.peter_panning_offset;
    let reference = coord.z - bias;
    let layer = i32(c);
    let technique = select(u32(SHADOW_TECHNIQUE), csm_uniforms.technique, SHADOW_TECHNIQUE < 0);
    let moment_bias = csm_uniforms.technique_params.z;
    if (technique == 0u) {
        return shadow_compare(uv, layer, reference);
    }
    if (technique == 2u) {
        let scale = max(csm_uniforms.technique_params.w, 1.0);
        return shadow_filter(uv, layer, reference, 2, scale / max(csm_uniforms.shadow_map_size, 1.0));
    }
    if (technique >= 3u && technique <= 5u) {
        let m = textureSampleLevel(moment_maps, moment_sampler, uv, layer, 0.0);
        if (technique == 4u) {
            let pos = exp(csm_uniforms.evsm_positive_exp * reference);
            let neg = -exp(-csm_uniforms.evsm_negative_exp * reference);
            let pos_var = max(m.g - m.r * m.r, 0.0001);
            let neg_var = max(m.a - m.b * m.b, 0.0001);
            let v = min(moment_bound(m.r, pos_var, pos), moment_bound(m.b, neg_var, neg));
            return reduce_leak(v, moment_bias);
        }
        if (reference <= m.r) {
            return 1.0;
        }
        let variance = max(m.g - m.r * m.r, 0.0001);
        var amount = moment_bias;
        if (technique == 5u) {
            amount = 1.5 * moment_bias;
        }
        return reduce_leak(moment_bound(m.r, variance, reference), amount);
    }
    return shadow_filter(uv, layer, reference, 1, 1.0 / max(csm_uniforms.shadow_map_size, 1.0));
}

// The cascade for a view depth and the visibility with blending into the next.
fn shadow_visibility(p: vec3<f32>, view_depth: f32, n_l: f32, blend: bool) -> f32 {
    let count = csm_uniforms.cascade_count;
    if (count == 0u) {
        return 1.0;
    }
    var c = count - 1u;
    for (var i = 0u; i < count; i++) {
        if (view_depth <= csm_uniforms.cascades[i].far_distance) {
            c = i;
            break;
        }
    }
    var v = sample_cascade(c, p, n_l);
    let range = csm_uniforms.cascade_blend_range;
    if (blend && range > 0.0 && c + 1u < count) {
        let far = csm_uniforms.cascades[c].far_distance;
        let start = far * (1.0 - range);
        if (view_depth > start) {
            v = mix(v, sample_cascade(c + 1u, p, n_l), (view_depth - start) / (far - start));
        }
    }
    return v;
}

// Shadow debug mode 1: the stored depth of cascade 0 found by bisection.
fn cascade_depth_probe(p: vec3<f32>) -> vec3<f32> {
    let coord = shadow_coordinate(0u, p);
    var low = 0.0;
    var high = 1.0;
    for (var i = 0; i < 10; i++) {
        let mid = (low + high) * 0.5;
        if (shadow_compare(coord.xy, 0, mid) > 0.5) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return vec3<f32>(coord.z, low, select(0.0, 1.0, abs(coord.z - low) < 0.05));
}

// ---------------------------------------------------------------- vertex

// 0 screen, 1 mesh.
fn camera_mode() -> i32 {
    return select(CAMERA_MODE, i32(u_terrain.camera_mode_params.x), CAMERA_MODE < 0);
}

@vertex
fn vs_main(@builtin(vertex_index) index: u32, @builtin(instance_index) row: u32) -> VertexOutput {
    let mode = camera_mode();
    let grid = u32(max(u_terrain.camera_mode_params.y, 64.0));
    var uv: vec2<f32>;
    if (mode == 1) {
        // One triangle strip per row of cells, each vertex shaded once: the
        // upper then the lower vertex of every column, so both triangles of a
        // cell share its (0, 0)-(1, 1) diagonal.
        let cells = grid - 1u;
        let vertex = vec2<u32>(index / 2u, row + 1u - index % 2u);
        uv = vec2<f32>(vertex) / f32(cells);
    } else {
        uv = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    }
    let spacing = u_terrain.spacing_h_exag.x;
    let h_exag = u_terrain.spacing_h_exag.z;
    let xy = (uv - vec2<f32>(0.5)) * spacing;
    let h_disp = geometric_height(uv);
    let h_centre = (u_shading.clamp0.x + u_shading.clamp0.y) * 0.5;

    var out: VertexOutput;
    out.world_position = vec3<f32>(xy, h_disp * h_exag);
    // Constant: the fragment stage's triplanar weights follow from it (TRIPLANAR_SIDES).
    out.world_normal = vec3<f32>(0.0, 0.0, 1.0);
    out.tex_coord = uv;
    if (mode == 1) {
        out.clip_position = u_terrain.proj * u_terrain.view * vec4<f32>(xy, (h_disp - h_centre) * h_exag, 1.0);
    } else {
        out.clip_position = vec4<f32>(uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, 0.0, 1.0);
    }
    return out;
}

// ---------------------------------------------------------------- fragment helpers

struct SurfaceSample {
    normal: vec3<f32>,
    raw: f32,  // the raw height, bilinear at uv
};

// The Sobel normal of the drawn surface (x, y, height x h_exag) in the shading
// frame (x, up, y), and the raw height at uv. The eight taps lie one texel of
// the read level apart and are bilinear between texels (the map is not
// filterable), so normal and height change smoothly instead of jumping at
// texel edges; together they read the 4 x 4 texels around uv. Each Sobel sum
// is 8 x step x the height's derivative.
fn surface_sample(uv: vec2<f32>, level: f32) -> SurfaceSample {
    let lv = i32(level + 0.5);
    let size = vec2<i32>(textureDimensions(height_tex, lv));
    let x = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)) * vec2<f32>(size) - vec2<f32>(0.5);
    let cell = floor(x);
    let f = x - cell;
    let origin = vec2<i32>(cell) - vec2<i32>(1);
    let last = size - vec2<i32>(1);
    // Each texel row interpolated along x at the taps' three columns.
    var across: array<vec3<f32>, 4>;
    for (var j = 0; j < 4; j = j + 1) {
        var row: vec4<f32>;
        for (var i = 0; i < 4; i = i + 1) {
            row[i] = textureLoad(height_tex, clamp(origin + vec2<i32>(i, j), vec2<i32>(0), last), lv).r;
        }
        across[j] = mix(row.xyz, row.yzw, f.x);
    }
    let low = mix(across[0], across[1], f.y);
    let mid = mix(across[1], across[2], f.y);
    let high = mix(across[2], across[3], f.y);
    let tl = shaped_height(low.x);
    let t = shaped_height(low.y);
    let tr = shaped_height(low.z);
    let l = shaped_height(mid.x);
    let r = shaped_height(mid.z);
    let bl = shaped_height(high.x);
    let b = shaped_height(high.y);
    let br = shaped_height(high.z);
    let dx = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
    let dy = (bl + 2.0 * b + br) - (tl + 2.0 * t + tr);
    let world_texel = u_terrain.spacing_h_exag.x / vec2<f32>(size);
    let h_exag = u_terrain.spacing_h_exag.z;
    let n = normalize(vec3<f32>(-h_exag * dx / (8.0 * world_texel.x), 1.0, -h_exag * dy / (8.0 * world_texel.y)));
    return SurfaceSample(n, mid.y);
}

// The red channel at uv, bilinear between the texels of level lv (for maps
// that cannot be filtered by a sampler).
fn bilinear_load(tex: texture_2d<f32>, uv: vec2<f32>, lv: i32) -> f32 {
    let size = vec2<i32>(textureDimensions(tex, lv));
    let x = clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)) * vec2<f32>(size) - vec2<f32>(0.5);
    let cell = floor(x);
    let f = x - cell;
    let c = vec2<i32>(cell);
    let last = size - vec2<i32>(1);
    let h00 = textureLoad(tex, clamp(c, vec2<i32>(0), last), lv).r;
    let h10 = textureLoad(tex, clamp(c + vec2<i32>(1, 0), vec2<i32>(0), last), lv).r;
    let h01 = textureLoad(tex, clamp(c + vec2<i32>(0, 1), vec2<i32>(0), last), lv).r;
    let h11 = textureLoad(tex, clamp(c + vec2<i32>(1, 1), vec2<i32>(0), last), lv).r;
    return mix(mix(h00, h10, f.x), mix(h01, h11, f.x), f.y);
}

// A raw height as a fraction of the height range, clamped to [0, 1].
fn range_fraction(h_raw: f32) -> f32 {
    let h_min = u_shading.clamp0.x;
    let h_max = u_shading.clamp0.y;
    return clamp((h_raw - h_min) / max(h_max - h_min, 1e-6), 0.0, 1.0);
}

// The geometry (world positions, the vertex normal, the shadow maps) is
// z-up (x, y, height); shading is y-up (x, height, y). The swap maps either
// frame to the other.
fn swap_up(v: vec3<f32>) -> vec3<f32> {
    return v.xzy;
}

struct TangentBasis {
    t: vec3<f32>,
    b: vec3<f32>,
    n: vec3<f32>,
};

// The frame of a shading-frame normal n: up x n, so the tangent runs along
// -u on every slope and aspect and the bitangent along +v; a normal within
// 8 degrees of the v axis (a wall facing north or south) crosses the up
// axis instead.
fn tangent_basis(n: vec3<f32>) -> TangentBasis {
    var up = vec3<f32>(0.0, 0.0, 1.0);
    if (abs(n.z) > 0.99) {
        up = vec3<f32>(0.0, 1.0, 0.0);
    }
    let tangent = normalize(cross(up, n));
    return TangentBasis(tangent, cross(n, tangent), n);
}

// A tangent-space vector v expressed in the shading frame.
fn tangent_frame(n: vec3<f32>, v: vec3<f32>) -> vec3<f32> {
    let f = tangent_basis(n);
    return f.t * v.x + f.b * v.y + f.n * v.z;
}

fn triplanar_weights(n: vec3<f32>, sharpness: f32) -> vec3<f32> {
    let s = pow(abs(n) + vec3<f32>(0.0001), vec3<f32>(sharpness * 1.5));
    return s / max(s.x + s.y + s.z, 0.0001);
}

fn triplanar_colour(layer: i32, p: vec3<f32>, scale: f32, w: vec3<f32>, gx: vec3<f32>, gy: vec3<f32>) -> vec3<f32> {
    let cz = textureSampleGrad(material_albedo_tex, material_samp, p.xy * scale, layer, gx.xy, gy.xy).rgb;
    if (!TRIPLANAR_SIDES) {
        return cz * w.z;
    }
    let cx = textureSampleGrad(material_albedo_tex, material_samp, p.yz * scale, layer, gx.yz, gy.yz).rgb;
    let cy = textureSampleGrad(material_albedo_tex, material_samp, p.xz * scale, layer, gx.xz, gy.xz).rgb;
    return cx * w.x + cy * w.y + cz * w.z;
}

fn luminance(c: vec3<f32>) -> f32 {
    return dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
}

fn filmic_curve(x: vec3<f32>) -> vec3<f32> {
    let a = 0.22;
    let b = 0.30;
    let c = 0.10;
    let d = 0.20;
    let e = 0.01;
    let f = 0.30;
    return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f;
}

fn filmic(colour: vec3<f32>) -> vec3<f32> {
    let white = filmic_curve(vec3<f32>(11.2));
    return clamp(filmic_curve(max(colour, vec3<f32>(0.0))) / white, vec3<f32>(0.0), vec3<f32>(1.0));
}

fn second_tone_curve(colour: vec3<f32>) -> vec3<f32> {
    let x = clamp(colour, vec3<f32>(0.0), vec3<f32>(65504.0));
    let a = x * (x + 0.0245786) - 0.000090537;
    let b = x * (0.983729 * x + 0.4329510) + 0.238081;
    return clamp(a / b, vec3<f32>(0.0), vec3<f32>(1.0));
}

fn srgb_curve(c: vec3<f32>) -> vec3<f32> {
    let low = c * 12.92;
    let high = 1.055 * pow(c, vec3<f32>(1.0 / 2.4)) - 0.055;
    return select(high, low, c <= vec3<f32>(0.0031308));
}

fn tone_debug(c: vec3<f32>) -> vec3<f32> {
    return srgb_curve(second_tone_curve(c));
}

fn rotate_y(v: vec3<f32>) -> vec3<f32> {
    let s = u_ibl.sin_theta;
    let c = u_ibl.cos_theta;
    return vec3<f32>(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

fn false_colour(x: f32) -> vec3<f32> {
    return vec3<f32>(clamp(1.5 * x - 0.5, 0.0, 1.0), clamp(1.5 - abs(2.0 * x - 1.0) * 1.5, 0.0, 1.0),
                     clamp(1.5 * (1.0 - x) - 0.5, 0.0, 1.0));
}

fn environment_view(s_in: vec3<f32>, is_water: bool, marker: vec3<f32>) -> vec3<f32> {
    if (!is_water) {
        return vec3<f32>(0.0);
    }
    let s = max(s_in, vec3<f32>(0.0));
    if (s.r + s.g + s.b < 0.001) {
        return marker;
    }
    return s / (vec3<f32>(1.0) + s);
}

fn checker(q: vec2<f32>) -> f32 {
    return f32(i32(floor(8.0 * q.x) + floor(8.0 * q.y)) & 1);
}

fn raw_output(c: vec3<f32>) -> FragmentOutput {
    var out: FragmentOutput;
    out.color = vec4<f32>(c, 1.0);
    out.aov_albedo = vec4<f32>(0.0);
    out.aov_normal = vec4<f32>(0.0);
    out.aov_depth = vec4<f32>(0.0);
    return out;
}

fn grey(v: f32) -> FragmentOutput {
    return raw_output(vec3<f32>(v));
}

// ---------------------------------------------------------------- fragment

// Off in the main pass, which never clips: without a discard its depth test
// can run before shading.
override WATER_CLIP: bool = true;

// The water reflection's depth pre-pass in mesh mode: drops exactly what
// fs_main clips below the plane and shades nothing, so the depth left per
// sample is that of the nearest unclipped triangle.
@fragment
fn fs_clip(in: VertexOutput) {
    let wr = water_reflection_uniforms;
    let p = in.world_position;
    let clipped = wr.enable_flags.y > 0.5 && dot(wr.water_plane.xyz, p) + wr.water_plane.w < 0.0;
    if (clipped) {
        discard;
    }
}

@fragment
fn fs_main(in: VertexOutput) -> FragmentOutput {
    let debug_mode = select(DEBUG_MODE, round_u(u_overlay.params1.y), DEBUG_MODE < 0);
    let uv = in.tex_coord;
    let p = in.world_position;
    let h_min = u_shading.clamp0.x;
    let h_max = u_shading.clamp0.y;

    // Derivatives, all in uniform control flow.
    let duv_dx = dpdx(uv);
    let duv_dy = dpdy(uv);
    let dp_dx = dpdx(p);
    let dp_dy = dpdy(p);

    // The water reflection pass clips below the plane (applied at the end).
    let wr = water_reflection_uniforms;
    let clipped = wr.enable_flags.y > 0.5 && dot(wr.water_plane.xyz, p) + wr.water_plane.w < 0.0;

    // Height level of detail.
    let dims = vec2<f32>(textureDimensions(height_tex, 0));
    let max_level = f32(textureNumLevels(height_tex) - 1u);
    let rho = max(length(duv_dx * dims), length(duv_dy * dims));
    let level = clamp(log2(max(rho, 1.0)), 0.0, max_level);

    // Normals, in the shading frame (x, up, y); the vertex normal is z-up
    // like the positions, and the triplanar projections read it there.
    let world_base_normal = normalize(in.world_normal);
    let base_normal = swap_up(world_base_normal);
    var derivative_normal = swap_up(normalize(cross(dp_dx, dp_dy)));
    if (derivative_normal.y < 0.0) {
        derivative_normal = -derivative_normal;
    }
    let surface = surface_sample(uv, level);
    var height_normal = surface.normal;
    if (debug_mode == DBG_FLAKE_NO_HEIGHT_NORMAL) {
        height_normal = base_normal;
    } else if (debug_mode == DBG_FLAKE_DDXDDY_NORMAL) {
        height_normal = derivative_normal;
    }
    let level_fade = 1.0 - smoothstep(1.0, 4.0, level);
    let normal_strength = clamp(u_shading.triplanar_params.z, 0.25, 4.0);
    let amplified = normalize(base_normal + (height_normal - base_normal) * normal_strength);
    let mixed = mix(base_normal, amplified, level_fade);
    let blended_normal = mixed / max(length(mixed), 1e-5);

    // Camera and view.
    // Eye = -R^T t: component i is minus column i of the rotation dotted with the translation.
    let view_m = u_terrain.view;
    let tcol = view_m[3].xyz;
    let camera_pos = -vec3<f32>(dot(view_m[0].xyz, tcol), dot(view_m[1].xyz, tcol), dot(view_m[2].xyz, tcol));
    var to_eye = camera_pos - p;
    if (camera_mode() == 1) {
        // Mesh mode draws the Z-up surface through this camera, lowered by the height centre
        // (vs_main): take the eye offset from the drawn point and turn it into the Y-up shading frame.
        let drawn_z = p.z - (h_min + h_max) * 0.5 * u_terrain.spacing_h_exag.z;
        to_eye = (camera_pos - vec3<f32>(p.xy, drawn_z)).xzy;
    }
    let view_vec = normalize(to_eye);
    let view_distance = length(to_eye);
    // The height field lies over the uv plane whatever the drawn slope, so the
    // march runs in that plane's frame (t = +u, b = +v, n = up): along the
    // eye's horizontal direction at every slope and exaggeration.
    let tangent_view = view_vec.xzy;

    // Parallax occlusion mapping.
    let min_steps = clamp(round_u(u_shading.pom_steps.x), 1, 128);
    let max_steps = clamp(round_u(u_shading.pom_steps.y), min_steps, 128);
    let refine_steps = clamp(i32(max(u_shading.pom_steps.z, 0.0)), 0, 32);
    let pom_scale = max(u_shading.triplanar_params.w, 0.0);
    let pom_flags = round_u(u_shading.pom_steps.w);
    let occlusion_on = (pom_flags & 2) != 0;
    var parallax = uv;
    if ((pom_flags & 1) != 0 && pom_scale > 0.0) {
        let v = normalize(tangent_view);
        let step_count = clamp(i32(mix(f32(max_steps), f32(min_steps), clamp(abs(v.z), 0.0, 1.0)) + 0.5), 1,
                               max_steps);
        let step = 1.0 / f32(step_count);
        // The march walks away from the eye, against layers of the height range.
        if (length(v.xy) >= 1e-5) {
            let direction = normalize(v.xy) * pom_scale;
            var position = uv;
            var layer = 0.0;
            var h = range_fraction(raw_height(position, 0.0));
            for (var i = 0; i < i32(POM_MAX_STEPS); i = i + 1) {
                if (i >= step_count || layer >= h) {
                    break;
                }
                position = position - direction * step;
                layer = layer + step;
                h = range_fraction(raw_height(position, 0.0));
            }
            var size = step;
            for (var j = 0; j < i32(POM_MAX_REFINE_STEPS); j = j + 1) {
                if (j >= refine_steps) {
                    break;
                }
                let delta = direction * size * 0.5;
                size = size * 0.5;
                h = range_fraction(raw_height(position, 0.0));
                if (layer >= h) {
                    position = position + delta;
                    layer = layer - size;
                } else {
                    position = position - delta;
                    layer = layer + size;
                }
            }
            parallax = position;
        }
    }
    let offset_magnitude = length(parallax - uv);
    let parallax_uv = clamp(parallax, vec2<f32>(0.0), vec2<f32>(1.0));
    let mask_value = textureSampleLevel(water_mask_tex, height_samp, parallax_uv, 0.0).r;
    let is_water = mask_value > 0.001;
    // Heights for colour are the surface's, bilinear like the normal's, so no
    // colour term is constant over a texel.
    var height_sample = surface.raw;
    if (offset_magnitude > 0.0) {
        height_sample = bilinear_load(height_tex, parallax_uv, i32(level + 0.5));
    }
    let height_clamped = clamp(height_sample, h_min, h_max);
    // Without a colour-map domain, heights count as fractions of the height
    // range, so a map in any unit with its range shades alike.
    let height_fraction = range_fraction(height_sample);
    var occlusion = 1.0;
    if (occlusion_on) {
        occlusion = height_fraction;
    }
    let inv_range = u_overlay.params0.y;
    var height_norm = height_fraction;
    if (inv_range > 0.0) {
        height_norm = clamp((height_clamped + u_overlay.params0.w - u_overlay.params0.x) * inv_range, 0.0, 1.0);
    }

    // Material layers by triplanar projection.
    let tri_scale = max(u_shading.triplanar_params.x, 0.001);
    let sharpness = max(u_shading.triplanar_params.y, 1.0);
    // The slope is that of the drawn surface (the height normal), not of the flat base normal.
    let slope_factor = clamp(1.0 - abs(height_normal.y), u_shading.clamp0.z, u_shading.clamp0.w);
    let layer_count = max(round_u(u_shading.layer_control.x), 1);
    let sigma = max(u_shading.layer_control.y, 0.001) * 1.5;
    var weights = vec4<f32>(0.0);
    for (var i = 0; i < 4; i = i + 1) {
        if (i < layer_count) {
            let d = abs(height_norm - u_shading.layer_heights[i]);
            var modifier = 1.0;
            if (i == 0) {
                modifier = mix(1.0, 1.5, slope_factor);
            } else if (i == 1) {
                modifier = mix(1.0, 0.5, slope_factor);
            }
            weights[i] = exp(-d * d / (2.0 * sigma * sigma)) * modifier;
        }
    }
    let weight_sum = weights.x + weights.y + weights.z + weights.w;
    if (weight_sum > 1e-5) {
        weights = weights / weight_sum;
    } else {
        weights = vec4<f32>(1.0, 0.0, 0.0, 0.0);
    }
    let tri_w = triplanar_weights(world_base_normal, sharpness);
    let gx = dp_dx * tri_scale;
    let gy = dp_dy * tri_scale;
    // Bounded by the layer count (not a test inside), so the lookups of absent layers do not run.
    var layer_albedo = vec3<f32>(0.0);
    for (var i = 0; i < min(layer_count, 4); i = i + 1) {
        layer_albedo = layer_albedo + weights[i] * triplanar_colour(i, p, tri_scale, tri_w, gx, gy);
    }
    var roughness = dot(weights, u_shading.layer_roughness);
    var metallic = dot(weights, u_shading.layer_metallic);

    // Water material.
    var albedo = layer_albedo;
    var water_depth = 0.0;
    var scatter = vec3<f32>(0.0);
    var shading_normal = blended_normal;
    if (is_water) {
        roughness = 0.02;
        metallic = 0.0;
        if (mask_value > 0.01 && mask_value < 0.99) {
            water_depth = mask_value;
        } else {
            water_depth = 1.0 - clamp(height_norm / 0.20, 0.0, 1.0);
        }
        let underwater = mix(vec3<f32>(0.1, 0.5, 0.85), vec3<f32>(0.05, 0.45, 0.95), water_depth);
        albedo = underwater;
        scatter = underwater * (1.0 - water_depth * 0.3) * 1.2;
        let c = cos(0.7);
        let s = sin(0.7);
        let along = p.x * c + p.y * s;
        let across = -p.x * s + p.y * c;
        let calm = mix(0.3, 1.0, water_depth);
        let wave1 = sin(along * 0.05) * 0.07 * calm;
        let wave2 = sin(along * 0.15 + across * 0.03) * 0.035 * calm;
        let wave3 = sin(along * 0.4 + 1.7) * 0.018;
        let cross_wave = sin(across * 0.12 + 0.5) * 0.02 * calm;
        let wx = (wave1 + wave2 + wave3) * c - cross_wave * s;
        let wy = (wave1 + wave2 + wave3) * s + cross_wave * c;
        shading_normal = normalize(vec3<f32>(wx, 1.0, wy));
    }
    let micro_on = MICRO_DETAIL_ENABLED && !is_water && u_overlay.params4.x > 0.5;
    let micro_fade = detail_fade(view_distance);
    if (micro_on) {
        shading_normal = micro_detail_normal(shading_normal, p, micro_fade);
    }

    // Colour map, overlay and albedo mode.
    let overlay_colour = textureSampleLevel(colormap_tex, colormap_samp, vec2<f32>(height_norm, 0.5), 0.0).rgb;
    let material_albedo = albedo;
    var blended = material_albedo;
    if (u_overlay.params0.z > 1e-5) {
        let strength = clamp(u_overlay.params0.z, 0.0, 1.0);
        let blend_mode = round_u(u_overlay.params1.x);
        if (blend_mode == 0) {
            blended = overlay_colour;
        } else if (blend_mode == 1) {
            blended = mix(blended, overlay_colour, strength);
        } else if (blend_mode == 2) {
            blended = mix(blended, blended * overlay_colour, strength);
        } else if (blend_mode == 3) {
            blended = blended + strength * overlay_colour;
        }
    }
    let colormap_strength = clamp(u_overlay.params1.w, 0.0, 1.0);
    let albedo_mode = round_u(u_overlay.params1.z);
    var chosen = blended;
    if (is_water) {
        chosen = material_albedo;
    } else if (albedo_mode == 0) {
        chosen = material_albedo;
    } else if (albedo_mode == 1) {
        chosen = overlay_colour;
    } else if (albedo_mode == 2) {
        chosen = mix(material_albedo, overlay_colour, colormap_strength);
    }
    albedo = clamp(chosen, vec3<f32>(0.0), vec3<f32>(1.0));
    let noise_amplitude = clamp(u_overlay.params4.w, 0.0, 0.5);
    if (micro_on && noise_amplitude > 0.0 && micro_fade > 0.0) {
        let factor = 1.0 + (value_noise(p) * 0.7 - 0.5) * 2.0 * noise_amplitude * micro_fade;
        albedo = clamp(albedo * factor, vec3<f32>(0.0), vec3<f32>(1.0));
    }
    if (!is_water) {
        albedo = hue_variation(albedo, slope_factor, height_norm);
        if (SURFACE_LAYERS_ENABLED) {
            // Snow altitude: the surface's world height above the range's floor.
            let altitude = (shaped_height(surface.raw) - h_min) * u_terrain.spacing_h_exag.z;
            albedo = surface_layers(albedo, swap_up(height_normal), altitude);
        }
    }

    occlusion = clamp(occlusion, u_shading.clamp2.x, u_shading.clamp2.y);

    // Roughness, specular anti-aliasing and reflectance.
    let dn_dx = dpdx(shading_normal);
    let dn_dy = dpdy(shading_normal);
    var spec_roughness = roughness;
    var sigma2 = 0.0;
    if (!is_water && u_overlay.params2.z > 0.5) {
        let variance = 0.5 * (dot(dn_dx, dn_dx) + dot(dn_dy, dn_dy));
        sigma2 = clamp(max(variance - 1.0, 0.0) * max(u_overlay.params2.w, 1.0), 0.0, 1.0);
        let r = spec_roughness;
        spec_roughness = sqrt(r * r + sigma2 * (1.0 - r * r));
    }
    let multiplier = max(u_overlay.params2.y, 0.001);
    if (multiplier != 1.0) {
        roughness = roughness * multiplier;
        spec_roughness = spec_roughness * multiplier;
    }
    var floor_r = 0.25;
    if (is_water) {
        floor_r = 0.02;
    }
    roughness = clamp(roughness, floor_r, 1.0);
    spec_roughness = clamp(spec_roughness, floor_r, 1.0);
    metallic = clamp(metallic, 0.0, 1.0);
    var f0 = mix(vec3<f32>(0.04), albedo, metallic);
    if (is_water) {
        let w = (1.33 - 1.0) / (1.33 + 1.0);
        f0 = vec3<f32>(w * w);
    }

    // Lighting.
    let n = shading_normal;
    let v = view_vec;
    // The shading frame is Y-up (x, up, row axis), like the height normal,
    // the orbit camera and the environment; the sun direction is given
    // Z-up (x, y, elevation), so it enters as (x, z, y).
    let l = normalize(u_terrain.sun_exposure.xzy);
    let hv = normalize(v + l);
    let r = spec_roughness;
    let ibl_intensity = u_ibl.intensity;
    var shadow_p = vec3<f32>(0.0);
    var visibility = 1.0;
    if (SHADOWS_ENABLED) {
        shadow_p = shadow_position(uv, surface.raw);
        let view_depth = -(u_terrain.view * vec4<f32>(p, 1.0)).z;
        visibility = shadow_visibility(shadow_p, view_depth, dot(n, l), csm_uniforms.debug_mode != 1u);
    }
    let light_rgb = u_shading.light_params.rgb;

    // Direct sun term (seen only by debug mode 23).
    var direct = vec3<f32>(0.0);
    {
        let k = clamp(u_shading.height_curve.w, 0.0, 1.0);
        let n_l = max(dot(n, l), 0.0);
        let n_v = max(dot(n, v), 0.0);
        let n_h = max(dot(n, hv), 0.0);
        let v_h = max(dot(v, hv), 0.0);
        if (n_l > 0.0 && n_v > 0.0) {
            let alpha = max(r * r, 0.001);
            let a2 = alpha * alpha;
            let dd = n_h * n_h * (a2 - 1.0) + 1.0;
            let d_term = a2 / (PI * dd * dd);
            let kg = (r + 1.0) * (r + 1.0) / 8.0;
            let g = (n_l / (n_l * (1.0 - kg) + kg)) * (n_v / (n_v * (1.0 - kg) + kg));
            let f = f0 + (vec3<f32>(1.0) - f0) * pow(1.0 - v_h, 5.0);
            let specular = d_term * g * f / max(4.0 * n_l * n_v, 0.001) * n_l;
            let contrast = pow(clamp(n_l, 0.0, 1.0) + 1e-6, 1.0 - 0.5 * k);
            let diffuse = (vec3<f32>(1.0) - f) * (1.0 - metallic) * albedo / PI * contrast;
            direct = (diffuse + specular) * u_terrain.sun_exposure.w * light_rgb * mix(SHADOW_MIN, 1.0, visibility);
        }
    }
    let shadow_factor = mix(1.0 - SHADOW_IBL_FACTOR, 1.0, visibility);

    // Image-based lighting: reference and split evaluation.
    let rn = rotate_y(n);
    let rv = rotate_y(v);
    var ibl_albedo = albedo;
    if (is_water) {
        ibl_albedo = vec3<f32>(0.0);
    }
    let split_nv = saturate(dot(rn, rv));
    let rr = saturate(r);
    let reflected = reflect(-rv, rn);
    let split_f = f0 + (max(vec3<f32>(1.0 - rr), f0) - f0) * pow(saturate(1.0 - split_nv), 5.0);
    let kd = (vec3<f32>(1.0) - split_f) * (1.0 - metallic);
    let split_diffuse = kd * ibl_albedo * textureSampleLevel(envIrradiance, envSampler, rn, 0.0).rgb;
    let brdf = textureSampleLevel(brdfLUT, envSampler, vec2<f32>(split_nv, rr), 0.0).rg;
    // Same level as eval_ibl: the roughest lobe sits in the cube's last level.
    let specular_last_level = f32(textureNumLevels(envSpecular) - 1u);
    let split_specular = textureSampleLevel(envSpecular, envSampler, reflected, rr * rr * specular_last_level).rgb *
                         (split_f * brdf.x + brdf.y);
    var ibl_occlusion = occlusion;
    if (is_water) {
        ibl_occlusion = 1.0;
    }
    let scaled_diffuse = split_diffuse * ibl_intensity * ibl_occlusion * shadow_factor;
    let scaled_specular = split_specular * ibl_intensity * ibl_occlusion;
    let ibl_total = scaled_diffuse + scaled_specular;

    // Height AO and sun visibility, bilinear like the heights (1x1 fallbacks read 1.0).
    let height_ao = bilinear_load(height_ao_tex, uv, 0);
    let sun_vis = bilinear_load(sun_vis_tex, uv, 0);
    let coarse_ao = textureSampleLevel(ao_debug_tex, ao_debug_samp, clamp(uv, vec2<f32>(0.0), vec2<f32>(1.0)),
                                       0.0).r;

    // Land-composition edge gradient (needs derivatives of n, taken here).
    let edge_gradient = length(dn_dx) + length(dn_dy);

    var shaded: vec3<f32>;
    if (is_water) {
        let n_v = max(dot(n, v), 0.001);
        let n_l = max(dot(n, l), 0.0);
        let n_h = max(dot(n, hv), 0.0);
        let v_h = max(dot(v, hv), 0.001);
        let alpha = r * r;
        let a2 = max(alpha * alpha, 1e-8);
        let dd = n_h * n_h * (a2 - 1.0) + 1.0;
        let d_term = a2 / (PI * dd * dd);
        let f = f0 + (vec3<f32>(1.0) - f0) * pow(1.0 - v_h, 5.0);
        let kk = alpha / 2.0;
        let g = (n_v / (n_v * (1.0 - kk) + kk)) * (n_l / (n_l * (1.0 - kk) + kk));
        let glint = d_term * f * g / (4.0 * n_v * n_l + 0.0001) * vec3<f32>(1.0, 0.98, 0.95) * light_rgb.z * n_l;
        let shore = smoothstep(0.0, wr.reflection_params.w, water_depth);
        var reflection = ibl_total;
        let clip = wr.reflection_view_proj * vec4<f32>(p, 1.0);
        if (wr.enable_flags.x >= 0.5 && abs(clip.w) >= 0.001) {
            var ruv = clip.xy / clip.w * 0.5 + vec2<f32>(0.5);
            ruv.y = 1.0 - ruv.y;
            ruv = ruv + vec2<f32>(n.x, n.z) * wr.reflection_params.z * shore;
            ruv = clamp(ruv, vec2<f32>(0.001), vec2<f32>(0.999));
            let planar = textureSampleLevel(reflection_texture, reflection_sampler, ruv, 0.0).rgb;
            let fresnel = clamp(pow(1.0 - max(0.0, dot(n, v)), wr.reflection_params.y), 0.0, 1.0);
            reflection = mix(ibl_total, planar, clamp(fresnel * wr.reflection_params.x * shore, 0.0, 1.0));
        }
        let reflective = (reflection * 0.1 + glint * 0.5) * mix(1.0, 0.3, water_depth);
        shaded = reflective * 0.3 + vec3<f32>(0.15, 0.45, 0.85) * 0.8 + scatter * 2.0;
    } else {
        let n_l = max(dot(n, l), 0.0);
        let sun = length(light_rgb);
        let base_diffuse = mix(0.32, 0.10, n_l) + (0.36 - 0.10) * n_l * sun;
        let steepness = 1.0 - abs(n.y);
        let edge = steepness * 0.3 + edge_gradient * 15.0;
        let bright = clamp(edge * (n_l + 0.3), 0.0, 0.25);
        let dark = clamp(edge * (1.0 - n_l) * 0.5, 0.0, 0.15);
        let diffuse = base_diffuse + bright - dark;
        var ao = 1.0;
        let ao_weight = u_overlay.params3.x;
        if (ao_weight > 0.0) {
            ao = mix(1.0, max(coarse_ao, 0.65), ao_weight);
        }
        ao = ao * max(height_ao, 0.65);
        ao = ao * max(occlusion, 0.65);
        let shadow = max(shadow_factor, 0.30) * max(sun_vis, 0.30);
        let lit = albedo * (diffuse * ao * shadow + length(split_diffuse) * ibl_intensity * AMBIENT_FLOOR * 0.35);
        shaded = lit + min(split_specular * ibl_intensity * 0.12, albedo * 0.20);
    }
    let exposure = max(u_shading.light_params.w, 0.0);
    shaded = shaded * exposure;

    // Height fog and aerial perspective.
    let fog = fog_uniforms;
    if (fog.fog_density > 0.0) {
        let density = fog.fog_density * fog.fog_density;
        let height_factor = exp(-fog.fog_height_falloff * max(p.z - fog.fog_base_height, 0.0));
        let optical = density * view_distance * height_factor;
        shaded = mix(fog.fog_inscatter, shaded, exp(-optical * 0.005));
        if (fog.aerial_perspective > 0.0) {
            let amount = clamp((1.0 - exp(-optical * 0.003)) * fog.aerial_perspective, 0.0, 1.0);
            let grey_l = luminance(shaded);
            shaded = mix(shaded, vec3<f32>(grey_l), amount * 0.6);
            shaded = mix(shaded, vec3<f32>(0.65, 0.75, 0.9) * grey_l, amount * 0.3);
        }
    }
    var colour = filmic(shaded);

    // Sparkle test values (debug modes 17 and 20).
    let fp = in.clip_position.xy;
    let sparkle_n = normalize(n + vec3<f32>(sin(7.3 * fp.x + 3.7 * fp.y) * 0.3, sin(5.1 * fp.x - 8.3 * fp.y) * 0.3,
                                            0.0));
    let dsn_dx = dpdx(sparkle_n);
    let dsn_dy = dpdy(sparkle_n);
    let sparkle_sigma2 = 0.5 * (dot(dsn_dx, dsn_dx) + dot(dsn_dy, dsn_dy)) * max(u_overlay.params2.w, 1.0) * 100.0;

    if (WATER_CLIP && clipped) {
        discard;
    }

    // Raw debug modes return at once.
    switch debug_mode {
        case 4: {
            if (is_water) {
                return raw_output(vec3<f32>(0.0, 1.0, 1.0));
            }
            return raw_output(vec3<f32>(1.0, 0.0, 1.0));
        }
        case 5: {
            let m = mask_value;
            let finite = m == m && abs(m) <= 3.4028235e38;
            if (!finite) {
                return raw_output(vec3<f32>(0.0, 1.0, 0.0));
            }
            if (m < 0.0) {
                return raw_output(vec3<f32>(1.0, 0.0, 0.0));
            }
            if (m > 1.0) {
                return raw_output(vec3<f32>(1.0, 1.0, 0.0));
            }
            return grey(m);
        }
        case 6: {
            return raw_output(tone_debug(eval_ibl(rn, rv, ibl_albedo, metallic, r, f0) * ibl_intensity));
        }
        case 8: {
            return raw_output(tone_debug(max(scaled_specular, vec3<f32>(0.0))));
        }
        case 9: {
            return grey((split_f.x + split_f.y + split_f.z) / 3.0);
        }
        case 10: {
            return grey(split_nv);
        }
        case 11: {
            return grey(spec_roughness);
        }
        case 12: {
            return grey(clamp(luminance(ibl_total), 0.0, 1.0));
        }
        case 13: {
            return raw_output(clamp(ibl_total / 4.0, vec3<f32>(0.0), vec3<f32>(1.0)));
        }
        case 14: {
            return raw_output(clamp(scaled_diffuse / 4.0, vec3<f32>(0.0), vec3<f32>(1.0)));
        }
        case 15: {
            return raw_output(clamp(scaled_specular / 4.0, vec3<f32>(0.0), vec3<f32>(1.0)));
        }
        case 16: {
            let ibl_reference = eval_ibl(rn, rv, ibl_albedo, metallic, r, f0) * ibl_intensity;
            return raw_output(clamp(abs(ibl_reference - ibl_total) * 100.0, vec3<f32>(0.0), vec3<f32>(1.0)));
        }
        case 17: {
            var rs = r;
            if (u_overlay.params2.z > 0.5) {
                rs = clamp(sqrt(r * r + clamp(sparkle_sigma2, 0.0, 1.0) * (1.0 - r * r)), 0.04, 1.0);
            }
            let value = eval_ibl(sparkle_n, v, albedo, metallic, rs, f0);
            let f = fresnel_schlick_roughness(saturate(dot(sparkle_n, v)), f0, rs);
            let kd_s = (vec3<f32>(1.0) - f) * (1.0 - metallic);
            let specular = value * f / max(kd_s + f, vec3<f32>(0.001)) * ibl_intensity;
            return raw_output(tone_debug(specular));
        }
        case 18: {
            return grey(clamp(offset_magnitude * 10.0, 0.0, 1.0));
        }
        case 19: {
            return grey(clamp(sigma2 * 20.0, 0.0, 1.0));
        }
        case 20: {
            return grey(clamp(sparkle_sigma2, 0.0, 1.0));
        }
        case 21: {
            return raw_output(tri_w);
        }
        case 22: {
            let c = checker(p.yz * tri_scale) * tri_w.x + checker(p.xz * tri_scale) * tri_w.y +
                    checker(p.xy * tri_scale) * tri_w.z;
            return grey(c);
        }
        case 23: {
            let ambient = mix(u_shading.clamp1.x, u_shading.clamp1.y, 1.0 - abs(blended_normal.y));
            let c = (albedo * ambient + direct * mix(0.65, 1.0, occlusion) + scaled_diffuse) * exposure;
            return raw_output(tone_debug(c));
        }
        case 26: {
            return grey(level / max(max_level, 1.0));
        }
        case 27: {
            return grey(level_fade);
        }
        case 28: {
            return grey(clamp(coarse_ao * height_ao, 0.0, 1.0));
        }
        case 29: {
            return grey(sun_vis);
        }
        case 30: {
            return grey(max(dot(n, l), 0.0));
        }
        case 31: {
            return grey(shadow_factor);
        }
        case 32: {
            let n_l = max(dot(n, l), 0.0);
            let c = albedo * ((0.18 + 0.24 * n_l * length(light_rgb)) * max(shadow_factor, 0.30) *
                              max(occlusion, 0.65) + 0.18 * 0.35) * exposure;
            return raw_output(clamp(c, vec3<f32>(0.0), vec3<f32>(1.0)));
        }
        case 33: {
            let technique = csm_uniforms.technique;
            if (technique == 0u) {
                return raw_output(vec3<f32>(1.0, 0.0, 0.0));
            }
            if (technique == 1u) {
                return raw_output(vec3<f32>(0.0, 1.0, 0.0));
            }
            if (technique == 2u) {
                return raw_output(vec3<f32>(0.0, 0.0, 1.0));
            }
            return raw_output(vec3<f32>(1.0, 0.0, 1.0));
        }
        case 40: {
            let view_pos = u_terrain.view * vec4<f32>(p, 1.0);
            return grey(clamp(-view_pos.z / 2000.0, 0.0, 1.0));
        }
        case 41: {
            let clip_pos = u_terrain.proj * u_terrain.view * vec4<f32>(p, 1.0);
            return grey(clip_pos.z / clip_pos.w);
        }
        case 42: {
            let view_pos = (u_terrain.view * vec4<f32>(p, 1.0)).xyz;
            return raw_output(clamp((view_pos / 1000.0 + vec3<f32>(1.0)) * 0.5, vec3<f32>(0.0), vec3<f32>(1.0)));
        }
        default: {}
    }

    // Colour-replacing debug modes.
    let yellow = vec3<f32>(1.0, 1.0, 0.0);
    switch debug_mode {
        case 1: {
            colour = overlay_colour;
        }
        case 2: {
            colour = material_albedo;
        }
        case 3: {
            colour = mix(material_albedo, overlay_colour, colormap_strength);
        }
        case 100: {
            colour = select(vec3<f32>(0.08), vec3<f32>(0.0, 0.2, 1.0), is_water);
        }
        case 101: {
            if (is_water) {
                let t = clamp(mask_value, 0.0, 1.0);
                colour = clamp(false_colour(t) + vec3<f32>(smoothstep(0.06, 0.0, t)), vec3<f32>(0.0),
                               vec3<f32>(1.0));
            } else {
                colour = vec3<f32>(0.05);
            }
        }
        case 102: {
            colour = environment_view(max(ibl_total, vec3<f32>(0.0)), is_water, vec3<f32>(1.0, 0.0, 1.0));
        }
        case 103: {
            colour = environment_view(textureSampleLevel(envSpecular, envSampler, reflected, 0.0).rgb, is_water,
                                      yellow);
        }
        case 104: {
            colour = environment_view(
                textureSampleLevel(envSpecular, envSampler, vec3<f32>(0.0, 1.0, 0.0), 0.0).rgb, is_water, yellow);
        }
        case 105: {
            colour = environment_view(
                textureSampleLevel(envIrradiance, envSampler, vec3<f32>(0.0, 1.0, 0.0), 0.0).rgb, is_water, yellow);
        }
        case 110: {
            colour = vec3<f32>(1.0, 0.0, 0.0);
        }
        case 111: {
            colour = environment_view(
                textureSampleLevel(envSpecular, envSampler, vec3<f32>(0.0, 0.0, -1.0), 0.0).rgb, is_water, yellow);
        }
        case 112: {
            colour = environment_view(
                textureSampleLevel(envSpecular, envSampler, vec3<f32>(1.0, 0.0, 0.0), 0.0).rgb, is_water, yellow);
        }
        case 113: {
            colour = environment_view(
                textureSampleLevel(envIrradiance, envSampler, vec3<f32>(0.0, 0.0, -1.0), 0.0).rgb, is_water,
                yellow);
        }
        default: {}
    }

    // Mode stamp.
    if (debug_mode > 0 && fp.x < 8.0 && fp.y < 8.0) {
        colour.b = clamp(colour.b + f32(debug_mode) / 255.0, 0.0, 1.0);
    }

    // Shadow debug overlays.
    if (SHADOWS_ENABLED && csm_uniforms.debug_mode == 1u) {
        colour = cascade_depth_probe(shadow_p);
    } else if (SHADOWS_ENABLED && csm_uniforms.debug_mode == 2u) {
        colour = select(vec3<f32>(visibility), vec3<f32>(visibility * 2.0, visibility * 0.5, visibility * 0.5),
                        visibility < 0.5);
    }

    // Output encoding.
    if (u_overlay.params5.z > 0.5) {
        colour = srgb_curve(clamp(colour, vec3<f32>(0.0), vec3<f32>(1.0)));
    } else {
        colour = pow(colour, vec3<f32>(1.0 / max(u_overlay.params2.x, 0.1)));
    }

    var out: FragmentOutput;
    out.color = vec4<f32>(colour, 1.0);
    out.aov_albedo = vec4<f32>(albedo, 1.0);
    out.aov_normal = vec4<f32>(height_normal * 0.5 + vec3<f32>(0.5), 1.0);
    let view_z = (u_terrain.view * vec4<f32>(p, 1.0)).z;
    let d = clamp(-view_z / 10000.0, 0.0, 1.0);
    out.aov_depth = vec4<f32>(d, d, d, 1.0);
    return out;
}
