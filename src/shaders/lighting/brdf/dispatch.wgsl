#include "common.wgsl"
#include "lambert.wgsl"
#include "phong.wgsl"
#include "oren_nayar.wgsl"
#include "cook_torrance.wgsl"
#include "disney_principled.wgsl"
#include "ashikhmin_shirley.wgsl"
#include "ward.wgsl"
#include "toon.wgsl"
#include "minnaert.wgsl"

// Routes a BrdfModel number to its model; unknown numbers shade as Lambert.
fn eval_brdf(normal: vec3<f32>, view: vec3<f32>, light: vec3<f32>, base_color: vec3<f32>,
             params: ShadingParamsGPU) -> vec3<f32> {
    switch (params.brdf) {
        case BRDF_PHONG, BRDF_BLINN_PHONG: {
            return brdf_phong(normal, view, light, base_color, params);
        }
        case BRDF_OREN_NAYAR: {
            return brdf_oren_nayar(normal, view, light, base_color, params);
        }
        case BRDF_COOK_TORRANCE_GGX: {
            return brdf_cook_torrance_ggx(normal, view, light, base_color, params);
        }
        case BRDF_COOK_TORRANCE_BECKMANN: {
            return brdf_cook_torrance_beckmann(normal, view, light, base_color, params);
        }
        case BRDF_DISNEY_PRINCIPLED, BRDF_SUBSURFACE: {
            return brdf_disney_principled(normal, view, light, base_color, params);
        }
        case BRDF_ASHIKHMIN_SHIRLEY, BRDF_HAIR: {
            return brdf_ashikhmin_shirley(normal, view, light, base_color, params);
        }
        case BRDF_WARD: {
            return brdf_ward(normal, view, light, base_color, params);
        }
        case BRDF_TOON: {
            return brdf_toon(normal, view, light, base_color, params);
        }
        case BRDF_MINNAERT: {
            return brdf_minnaert(normal, view, light, base_color, params);
        }
        default: {
            return brdf_lambert(base_color);
        }
    }
}
