"""Every float a setter stores for a frame. One stored as given must be finite
as a 32-bit float: NaN, the infinities and doubles beyond the f32 range are
refused with ValueError naming the argument, before anything changes, so the
scene draws as it did. One the setter clamps takes NaN to its lower bound and
an infinity to the nearer one; clamped from below only, +inf has no bound to
take and is refused. A walk over the module fails on a setter that takes a
float and is in no table here, so a setter added later is covered."""

import contextlib
import inspect
import math
import pathlib
import re

import numpy as np
import pytest
from PIL import Image

import mervane

BAD = [(math.nan, "NaN"), (math.inf, "inf"), (-math.inf, "-inf"), (1e300, "inf")]
FONT = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


class Finite:
    """Stored as given: every value of BAD is refused."""


class AtLeast:
    """max(v, lo) with NaN giving lo: NaN and -inf draw as `low` (a value at or
    below the bound) unless the setter refuses values <= 0; +inf is refused."""

    def __init__(self, low=-1e30, refuses_negative=False):
        self.low, self.refuses_negative = low, refuses_negative


class Clamped:
    """Clamped to a range: NaN and -inf draw as `low`, +inf as `high` (values
    beyond the bounds)."""

    def __init__(self, low=-1e30, high=1e30):
        self.low, self.high = low, high


F, LO, CL = Finite(), AtLeast(), Clamped()


def terrain(msaa=1):
    """Rough terrain seen from above at an angle, 48 x 48."""
    s = mervane.Scene(48, 48, grid=32)
    s.set_camera_look_at((2.0, 1.6, 2.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    rng = np.random.default_rng(3)
    s.set_height_from_r32f(rng.uniform(-0.5, 0.5, (32, 32)).astype(np.float32))
    if msaa > 1:
        s.set_msaa_samples(msaa)
    return s


def water():
    """Ground plane, animated water and bloom in view of a camera looking down at them."""
    s = mervane.Scene(48, 48, grid=8)
    s.disable_terrain()
    s.set_camera_look_at((0.0, 6.0, 8.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    s.enable_ground_plane()
    s.set_ground_plane_mode("grid")
    s.enable_water_surface()
    s.set_water_surface_height(0.2)
    s.set_water_wave_params(0.5, 8.0, 3.0)
    s.enable_bloom()
    s.set_bloom_settings(threshold=0.2)
    s.enable_shoreline_foam()
    return s


def with_(*calls, msaa=1):
    def make():
        s = terrain(msaa)
        for name, *args in calls:
            getattr(s, name)(*args)
        return s

    return make


def text_mesh():
    s = terrain()
    s.enable_text_meshes()
    s.add_text_mesh("A", FONT.read_bytes(), size_px=48.0, depth=0.2, scale=0.02)
    return s


SETUPS = {
    "water": water,
    "plain": with_(),
    "dof": with_(("enable_dof",), msaa=4),
    "ssao": with_(("set_ssao_enabled", True)),
    "clouds": with_(("enable_cloud_shadows",), ("enable_clouds",)),
    "cloud_shadows": with_(("enable_cloud_shadows",)),
    "lights": with_(("enable_point_spot_lights",), ("add_point_light", 0.0, 1.0, 0.0, 1.0, 0.8, 0.6, 3.0, 4.0),
                    ("add_spot_light", 0.5, 1.5, 0.5, 0.0, -1.0, 0.0, 0.6, 0.8, 1.0, 4.0, 5.0, 20.0, 35.0, 1.0)),
    "soft": with_(("enable_soft_light_radius",)),
    "ltc": with_(("enable_ltc_rect_area_lights",),
                 ("add_rect_area_light", 0.0, 2.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 4.0)),
    "reflections": with_(("enable_reflections",)),
    "overlays": with_(("enable_native_overlays",)),
    "text": with_(("set_native_text_atlas", np.full((2, 2, 4), 255, np.uint8)),
                  ("add_native_text_rect", 4.0, 4.0, 24.0, 12.0, 1.0, 0.2, 0.1, 1.0), ("enable_native_text",)),
    "oit": with_(("enable_dual_source_oit",)),
    "text_mesh": text_mesh,
}

# method: (setup, valid arguments, their kinds: None for an argument that is no float)
SCENE_SETTERS = {
    "set_ground_plane_height": ("water", (1.0,), (F,)),
    "set_ground_plane_size": ("water", (10.0,), (F,)),
    "set_ground_plane_z_bias": ("water", (0.001,), (F,)),
    "set_ground_plane_grid_spacing": ("water", (5.0, 0.5), (F, F)),
    "set_ground_plane_grid_width": ("water", (2.0, 1.0), (F, F)),
    "set_ground_plane_color": ("water", (1.0, 0.0, 0.0, 1.0), (F, F, F, F)),
    "set_ground_plane_grid_colors": ("water", (0.6, 0.6, 0.6, 0.8, 0.4, 0.4, 0.4, 0.4), (F,) * 8),
    "update_water_animation": ("water", (0.5,), (F,)),
    "set_water_surface_height": ("water", (0.2,), (F,)),
    "set_water_surface_size": ("water", (20.0,), (F,)),
    "set_water_base_color": ("water", (0.1, 0.3, 0.5), (F, F, F)),
    "set_water_hue_shift": ("water", (0.1,), (F,)),
    "set_water_tint": ("water", (0.1, 0.2, 0.3, 0.5), (F, F, F, F)),
    "set_water_wave_params": ("water", (0.5, 8.0, 3.0), (F, F, F)),
    "set_water_flow_direction": ("water", (1.0, 0.0), (F, F)),
    "set_water_lighting_params": ("water", (0.8, 0.3, 5.0, 0.1), (F, F, F, F)),
    "set_water_alpha": ("water", (0.7,), (CL,)),
    "set_shoreline_foam_params": ("water", (2.0, 0.5, 2.0), (LO, CL, LO)),
    "set_bloom_settings": ("water", (1.0, 0.5, 0.3, 1.0), (F, F, F, F)),
    "set_dof_bokeh_rotation": ("dof", (0.5,), (F,)),
    "set_dof_coc_bias": ("dof", (0.2,), (F,)),
    "set_dof_transition_ranges": ("dof", (1.0, 3.0), (LO, LO)),
    "set_ssao_parameters": ("ssao", (0.5, 1.5, 0.05), (LO, LO, LO)),
    "set_cloud_speed": ("cloud_shadows", (0.2, 0.1), (F, F)),
    "set_cloud_shadow_intensity": ("cloud_shadows", (0.6,), (CL,)),
    "set_cloud_shadow_softness": ("cloud_shadows", (0.4,), (CL,)),
    "set_cloud_noise_params": ("cloud_shadows", (2.0, 0.5), (LO, LO)),
    "set_cloud_scale": ("clouds", (3.0,), (LO,)),
    "set_cloud_density": ("clouds", (0.5,), (CL,)),
    "set_cloud_coverage": ("clouds", (0.6,), (CL,)),
    "set_cloud_wind": ("clouds", (0.7, 1.5), (F, LO)),
    "set_cloud_wind_vector": ("clouds", (1.0, 0.5, 1.5), (F, F, LO)),
    "update_cloud_animation": ("clouds", (0.5,), (F,)),
    "set_realtime_cloud_density": ("clouds", (0.8,), (CL,)),
    "set_realtime_cloud_coverage": ("clouds", (0.4,), (CL,)),
    "set_realtime_cloud_scale": ("clouds", (20.0,), (LO,)),
    "set_realtime_cloud_wind": ("clouds", (1.0, 0.5, 1.0), (F, F, CL)),
    "update_realtime_cloud_animation": ("clouds", (0.5,), (F,)),
    "add_point_light": ("lights", (0.5, 1.0, 0.0, 0.2, 1.0, 0.2, 2.0, 3.0), (F,) * 8),
    "add_spot_light": ("lights", (0.0, 1.5, 0.0, 0.0, -1.0, 0.0, 1.0, 1.0, 1.0, 4.0, 5.0, 15.0, 30.0, 1.0),
                       (F,) * 13 + (CL,)),
    "add_light_preset": ("lights", ("candle", 0.0, 0.5, 0.0), (None, F, F, F)),
    "set_light_position": ("lights", (0, 0.5, 1.2, 0.5), (None, F, F, F)),
    "set_light_direction": ("lights", (1, 0.3, -1.0, 0.0), (None, F, F, F)),
    "set_light_color": ("lights", (0, 0.2, 0.4, 1.0), (None, F, F, F)),
    "set_light_intensity": ("lights", (0, 6.0), (None, LO)),
    "set_light_range": ("lights", (0, 2.0), (None, LO)),
    "set_spot_light_cone": ("lights", (1, 10.0, 40.0), (None, CL, Clamped(low=10.0))),
    "set_spot_light_penumbra": ("lights", (1, 2.0), (None, CL)),
    "set_ambient_lighting": ("lights", (0.3, 0.2, 0.1, 0.5), (F, F, F, F)),
    "set_soft_light_position": ("soft", (0.5, 3.0, 0.5), (F, F, F)),
    "set_soft_light_intensity": ("soft", (2.0,), (F,)),
    "set_soft_light_color": ("soft", (1.0, 0.5, 0.2), (F, F, F)),
    "set_light_inner_radius": ("soft", (2.0,), (LO,)),
    "set_light_outer_radius": ("soft", (8.0,), (LO,)),
    "set_light_falloff_exponent": ("soft", (1.5,), (LO,)),
    "set_light_edge_softness": ("soft", (0.5,), (LO,)),
    "set_light_shadow_softness": ("soft", (1.0,), (CL,)),
    "add_rect_area_light": ("ltc", (0.5, 1.5, 0.5, 1.0, 2.0, 1.0, 0.5, 0.2, 3.0), (F, F, F, LO, LO, F, F, F, F)),
    "update_rect_area_light": ("ltc", (0, 0.5, 1.5, 0.5, 1.0, 2.0, 1.0, 0.5, 0.2, 3.0),
                               (None, F, F, F, LO, LO, F, F, F, F)),
    "add_custom_rect_area_light": ("ltc", ((0.0, 2.0, 0.0), (1.0, 0.0, 0.0), (0.0, 0.0, 1.0), 1.0, 1.0,
                                           1.0, 1.0, 1.0, 2.0), (F, F, F, LO, LO, F, F, F, F)),
    "set_ltc_global_intensity": ("ltc", (2.0,), (LO,)),
    # The normal has a check of its own: "normal must be a non-zero finite vector" (test_reflections).
    "set_reflection_plane": ("reflections", ((0.0, 1.0, 0.0), (0.0, -0.2, 0.0), (4.0, 4.0, 0.0)), (None, F, F)),
    "set_reflection_intensity": ("reflections", (0.5,), (CL,)),
    "set_reflection_fresnel_power": ("reflections", (3.0,), (AtLeast(low=0.05, refuses_negative=True),)),
    "set_reflection_distance_fade": ("reflections", (20.0, 80.0), (F, AtLeast(low=20.0, refuses_negative=True))),
    "set_raster_overlay": ("overlays", (np.full((4, 4, 3), 200, np.uint8), 0.5, None, 2.0), (None, CL, None, LO)),
    "set_overlay_alpha": ("overlays", (0.4,), (CL,)),
    "enable_altitude_overlay": ("overlays", (0.6,), (CL,)),
    "set_altitude_overlay_alpha": ("overlays", (0.3,), (CL,)),
    "set_native_overlay_alpha": ("overlays", (0.8,), (CL,)),
    "enable_gpu_contours": ("overlays", (0.1, 2.0, 0.9, 0.1, 0.1, 1.0), (LO, LO, CL, CL, CL, CL)),
    "set_native_text_alpha": ("text", (0.5,), (CL,)),
    "set_native_text_atlas": ("text", (np.full((8, 8, 1), 255, np.uint8), 1, 2.0), (None, None, F)),
    "add_native_text_rect": ("text", (4.0, 6.0, 20.0, 10.0, 1.0, 0.5, 0.0, 1.0), (LO,) * 4 + (CL,) * 4),
    "add_native_text_rect_uv": ("text", (4.0, 6.0, 20.0, 10.0, 0.0, 0.0, 0.5, 0.5, 1.0, 0.5, 0.0, 1.0),
                                (LO,) * 4 + (F,) * 4 + (CL,) * 4),
    "set_dual_source_oit_params": ("oit", (1.0, 1.0, 8.0, 1.0), (F, F, F, F)),
    "add_text_mesh": ("text_mesh", ("B", FONT.read_bytes(), 40.0, 0.1, (0.1, 0.2, 0.0), (1.0, 0.2, 0.2, 1.0),
                                    (0.0, 30.0, 0.0), 0.03, (1.0, 1.0, 1.0), (0.3, 1.0, 0.2), 2.0, 0.5),
                      (None, None, LO, LO, F, F, F, LO, F, F, LO, LO)),
    "update_text_mesh_transform": ("text_mesh", (0, (0.2, 0.1, 0.0), (0.0, 45.0, 0.0), 0.03, (1.0, 2.0, 1.0)),
                                   (None, F, F, LO, F)),
    "update_text_mesh_color": ("text_mesh", (0, 0.2, 0.9, 0.3, 1.0), (None, F, F, F, F)),
    "update_text_mesh_light": ("text_mesh", (0, 0.5, 1.0, 0.0, 3.0), (None, F, F, F, LO)),
    "set_text_mesh_material": ("text_mesh", (0, 0.5, 0.3), (None, CL, CL)),
}

# Setters of the Scene whose float arguments have their own checks and tests.
SCENE_CHECKED_ELSEWHERE = {
    "set_camera_look_at": "camera validation (test_scene)",
    "set_dof_camera_params": "finite and > 0 (test_dof)",
    "set_dof_f_stop": "finite and > 0 (test_dof)",
    "set_dof_focus_distance": "finite and > 0 (test_dof)",
    "set_dof_focal_length": "finite and > 0 (test_dof)",
    "set_ssgi_settings": "a settings record whose fields are finite (test_value_classes)",
    "set_ssr_settings": "a settings record whose fields are finite (test_value_classes)",
    "set_height_from_r32f": "a height array (test_scene)",
    "load_environment_map": "an HDR array (test_scene_ibl)",
}

# Module functions and methods of other classes that take a float a frame reads.
OTHER_SETTERS = {
    "set_csm_light_direction", "set_csm_bias_params", "configure_csm", "set_point_lod_threshold",
    "IBL.from_hdr", "TerrainSpike.set_lod_morph", "TerrainSpike.set_skirt_depth", "TerrainSpike.enable_tiling",
    "TerrainSpike.set_height_tiled", "TerrainSpike.set_camera_look_at", "TerrainSpike.enable_async_loader",
    "open_viewer", "open_terrain_viewer",
}

# Setters that take no float a frame reads: none at all, or data whose
# values a Part defines for every float (SDF distances, vector features
# that are only counted, animation keys).
NO_FRAME_FLOAT = {
    "set_msaa_samples", "set_native_overlay_texture", "set_native_altitude_overlay_enabled", "set_dof_method",
    "set_dof_debug_mode", "set_dof_show_coc", "set_dual_source_oit_mode", "set_dual_source_oit_quality",
    "set_ibl_quality", "set_cloud_animation_preset", "set_cloud_debug_mode", "set_cloud_show_clouds_only",
    "set_realtime_cloud_animation_preset", "set_cloud_render_mode", "set_ground_plane_mode",
    "set_ground_plane_preset", "set_water_surface_mode", "set_water_preset", "set_water_mask",
    "set_water_surface_debug_mode", "set_ltc_approximation_enabled", "set_ssao_enabled", "set_light_shadows",
    "set_shadow_quality", "set_lighting_debug_mode", "set_light_falloff_mode", "set_light_preset",
    "set_reflection_debug_mode", "enable_dof", "enable_ibl", "enable_cloud_shadows", "enable_clouds",
    "enable_dual_source_oit", "enable_oit", "enable_ltc_rect_area_lights", "enable_point_spot_lights",
    "enable_reflections", "set_point_shape_mode", "set_csm_enabled", "set_csm_pcf_kernel", "set_csm_debug_mode",
    "IBL.set_base_resolution", "IBL.set_cache_dir", "IBL.configure_quality", "TerrainSpike.set_skirt_mask",
    "TerrainSpike.set_skirt_edges", "TerrainSpike.load_tile", "TerrainRenderer.set_lights",
    "SdfScene.set_bounds", "SdfSceneBuilder.add_sphere", "SdfSceneBuilder.add_box", "SdfSceneBuilder.add_cylinder",
    "SdfSceneBuilder.add_plane", "SdfSceneBuilder.add_torus", "SdfSceneBuilder.add_capsule",
    "CameraAnimation.add_keyframe", "add_lines_py", "add_points_py", "add_polygons_py", "add_graph_py",
    "TerrainSpike.enable_async_overlay_loader", "TerrainSpike.enable_height_mosaic",
    "TerrainSpike.enable_overlay_mosaic",
}

# Render functions and factories that take their floats directly.
RENDER_FUNCTIONS = {
    "vector_render_oit_py", "vector_render_pick_map_py", "vector_render_oit_and_pick_py",
    "vector_render_polygons_fill_py", "render_brdf_tile", "render_brdf_tile_overrides",
}

# Functions whose floats have checks or an outcome of their own, tested beside them.
OTHER_CHECKED_ELSEWHERE = {
    "Colormap1D.from_stops": "stops and domain finite (test_colormap1d)",
    "OverlayLayer.from_colormap1d": "strength, offset and domain finite (test_overlay_layer)",
    "_pt_render_gpu": "camera and sphere values finite or at the kernel's clamp (test_sphere_tracer)",
    "_pt_render_gpu_mesh": "camera and light values finite; light angles not finite point it up (test_mesh_tracer)",
    "hybrid_render": "camera values finite (test_hybrid_render); SdfScene values are scene data",
    "TerrainRenderer.render_terrain_pbr_pom": "a params record whose fields are checked (test_render_params)",
    "TerrainRenderer.render_with_aov": "a params record whose fields are checked (test_render_params)",
    "render_debug_pattern_frame": "no float",
    "Scene.render_png": "no float",
    "TerrainSpike.render_png": "no float",
}

SETTER_NAME = re.compile(r"^(set_|add_|update_|enable_|configure_|from_|render_|vector_render_|_pt_render_|hybrid_render)")


def frame(s, tmp_path):
    path = tmp_path / "frame.png"
    s.render_png(str(path))
    return np.asarray(Image.open(path).convert("RGBA"))


def parameters(function):
    return [p for p in inspect.signature(function).parameters if p != "self"]


def spoiled(args, index, value):
    """The arguments with one replaced by `value`; a tuple gets it as its middle item."""
    out = list(args)
    if isinstance(out[index], tuple):
        out[index] = (out[index][0], value, *out[index][2:])
    else:
        out[index] = value
    return out


@pytest.mark.parametrize("method", sorted(SCENE_SETTERS))
def test_float_that_is_not_finite_is_refused_or_clamped(method, tmp_path):
    setup, args, kinds = SCENE_SETTERS[method]
    names = parameters(getattr(mervane.Scene, method))
    assert len(args) == len(kinds) <= len(names)
    s = SETUPS[setup]()
    call = getattr(s, method)
    call(*args)
    clean = frame(s, tmp_path)
    for i, kind in enumerate(kinds):
        for bad, shown in BAD:
            refused = (isinstance(kind, Finite) or (isinstance(kind, AtLeast) and bad > 0))
            if refused:
                message = rf"^{names[i]} must be finite as a 32-bit float \(got {shown}\)$"
                with pytest.raises(ValueError, match=message):
                    call(*spoiled(args, i, bad))
            elif isinstance(kind, AtLeast) and kind.refuses_negative and bad < 0:
                with pytest.raises(ValueError, match="must be positive"):
                    call(*spoiled(args, i, bad))
    # Nothing refused changed the scene: no partial update of a multi-argument setter.
    assert np.array_equal(frame(s, tmp_path), clean)

    def drawn(values):
        """The frame after the call; an add_ method on a fresh scene, as each call adds."""
        target = SETUPS[setup]() if method.startswith("add_") else s
        getattr(target, method)(*values)
        return frame(target, tmp_path)

    for i, kind in enumerate(kinds):
        if isinstance(kind, Finite) or kind is None:
            continue
        cases = [(math.nan, kind.low)]
        if not getattr(kind, "refuses_negative", False):
            cases.append((-math.inf, kind.low))
        if isinstance(kind, Clamped):
            cases += [(math.inf, kind.high), (1e300, kind.high)]
        for bad, bound in cases:
            assert np.array_equal(drawn(spoiled(args, i, bad)), drawn(spoiled(args, i, bound))), (names[i], bad)


def test_every_setter_taking_a_float_is_covered():
    """Walks the module's classes and functions: a setter, factory or render
    function with parameters must be in a table above."""
    known = (set(SCENE_SETTERS) | set(SCENE_CHECKED_ELSEWHERE) | OTHER_SETTERS | NO_FRAME_FLOAT | RENDER_FUNCTIONS
             | set(OTHER_CHECKED_ELSEWHERE))
    missing = []
    for name in mervane.__all__:
        obj = getattr(mervane, name)
        if isinstance(obj, type):
            candidates = [(f"{name}.{m}", m, getattr(obj, m)) for m in vars(obj)]
        else:
            candidates = [(name, name, obj)]
        for full, short, f in candidates:
            if not SETTER_NAME.match(short) or not callable(f):
                continue
            try:
                if not parameters(f):
                    continue
            except ValueError:  # no text signature
                pass
            if full not in known and not (full.startswith("Scene.") and short in known):
                missing.append(full)
    assert not missing, f"float setters in no table: {missing}"


def test_water_time_that_would_overflow_is_refused(tmp_path):
    s = water()
    s.update_water_animation(3e38)
    before = frame(s, tmp_path)
    with pytest.raises(ValueError, match=r"^water time must be finite as a 32-bit float \(got inf\)$"):
        s.update_water_animation(3e38)
    assert np.array_equal(frame(s, tmp_path), before)


def test_settings_records_cannot_carry_non_finite_values_into_the_scene():
    s = mervane.Scene(16, 16, grid=4)
    ssgi, ssr = mervane.SSGISettings(), mervane.SSRSettings()
    with pytest.raises(ValueError, match=r"^ibl_fallback must be finite"):
        ssgi.ibl_fallback = math.nan
    with pytest.raises(ValueError, match=r"^stride must be finite"):
        ssr.stride = -math.inf
    s.set_ssgi_settings(ssgi)
    s.set_ssr_settings(ssr)
    assert s.get_ssgi_settings()["ibl_fallback"] == 0.30000001192092896
    assert s.get_ssr_settings()["stride"] == 1.0


@pytest.mark.parametrize("bad, stored", [(math.nan, 0.0), (math.inf, 1.0), (-math.inf, 0.0)])
def test_water_alpha_keeps_its_clamp(bad, stored):
    """The one water setter with a clamp takes a non-finite alpha to a bound instead of refusing it."""
    s = mervane.Scene(16, 16, grid=4)
    s.enable_water_surface()
    s.set_water_alpha(bad)
    assert s.get_water_surface_params()[1] == stored


# ---- module functions and other classes


@pytest.mark.parametrize("call, name", [
    (lambda v: mervane.set_csm_light_direction((0.0, v, 0.0)), "direction"),
    (lambda v: mervane.set_csm_bias_params(0.005, v, 0.1), "slope_bias"),
    (lambda v: mervane.configure_csm(3, 1024, v, 3, 0.005, 0.01, 0.1, False, 0), "max_shadow_distance"),
    (lambda v: mervane.configure_csm(3, 1024, 100.0, 3, 0.005, 0.01, v, False, 0), "peter_panning_offset"),
    (lambda v: mervane.TerrainSpike(8, 8, grid=2).enable_tiling(0.0, v, 1.0, 1.0), "bounds_min_y"),
    (lambda v: mervane.TerrainSpike(8, 8, grid=2).enable_async_loader(scale=v), "scale"),
    (lambda v: mervane.open_viewer(width=64, height=48, fov_deg=v), "fov_deg"),
    (lambda v: mervane.open_terrain_viewer(None, width=64, height=48, zfar=v), "zfar"),
])
@pytest.mark.parametrize("bad, shown", BAD)
def test_module_functions_refuse_a_float_that_is_not_finite(call, name, bad, shown, monkeypatch):
    for display in ("DISPLAY", "WAYLAND_DISPLAY"):  # a viewer taking the value fails instead of opening
        monkeypatch.delenv(display, raising=False)
    before = mervane.get_csm_cascade_info()
    message = rf"^{name} must be finite as a 32-bit float \(got {shown}\)$"
    if bad < 0 and name in CSM_RANGE_TEXTS:
        message = CSM_RANGE_TEXTS[name]
    with pytest.raises(ValueError, match=message):
        call(bad)
    assert mervane.get_csm_cascade_info() == before


# Shadow values whose range check catches -inf keep that check's text.
CSM_RANGE_TEXTS = {
    "slope_bias": "^slope_bias must be non-negative$",
    "max_shadow_distance": "^max_shadow_distance must be positive$",
    "peter_panning_offset": "^peter_panning_offset must be non-negative$",
}


@pytest.mark.parametrize("call, text", [
    (lambda v: mervane.configure_csm(1, 1024, v, 3, 0.005, 0.01, 0.1, False, 0), "cascade_count must be between"),
    (lambda v: mervane.set_csm_bias_params(-1.0, v, 0.1), "depth_bias must be non-negative"),
    (lambda v: mervane.MaterialSet.custom((0.5, 0.5, 0.5), 0.0, 0.5, triplanar_scale=0.0, blend_sharpness=v),
     "triplanar_scale must be > 0"),
])
def test_an_earlier_range_check_keeps_its_text_before_a_float_is_refused(call, text):
    """The range checks run in their order first; only then is a NaN or
    infinity they let pass refused."""
    for bad in (math.nan, math.inf):
        with pytest.raises(ValueError, match=f"^{text}"):
            call(bad)


@pytest.mark.parametrize("call, text", [
    (lambda: mervane.MaterialSet.terrain_default(triplanar_scale=-math.inf), "triplanar_scale must be > 0"),
    (lambda: mervane.MaterialSet.terrain_default(normal_strength=-math.inf), "normal_strength must be >= 0"),
    (lambda: mervane.set_csm_bias_params(-math.inf, 0.01, 0.1), "depth_bias must be non-negative"),
])
def test_negative_infinity_keeps_the_range_text(call, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        call()


def test_point_lod_threshold_clamps_from_below_and_refuses_inf():
    for v in (math.nan, -math.inf, 0.5):
        assert mervane.set_point_lod_threshold(v) is None
    for v in (math.inf, 1e300):
        with pytest.raises(ValueError, match=r"^threshold must be finite as a 32-bit float \(got inf\)$"):
            mervane.set_point_lod_threshold(v)


# ---- the faults that showed: the frame stays as it was


@pytest.mark.parametrize("setup, call, bad", [
    ("dof", lambda s, v: s.set_dof_bokeh_rotation(v), math.nan),
    ("dof", lambda s, v: s.set_dof_bokeh_rotation(v), math.inf),
    ("ssao", lambda s, v: s.set_ssao_parameters(v, 1.0, 0.025), math.inf),
    ("ssao", lambda s, v: s.set_ssao_parameters(v, 1.0, 0.025), 1e39),
])
def test_a_refused_value_leaves_the_terrain_drawn_as_before(setup, call, bad, tmp_path):
    """A NaN or infinite bokeh rotation made the terrain vanish under depth of
    field; an infinite SSAO radius turned the frame into noise."""
    s = SETUPS[setup]()
    clean = frame(s, tmp_path)
    sky = clean[0, 0]
    assert (clean != sky).any(axis=2).mean() > 0.5  # the terrain fills most of the frame
    with contextlib.suppress(ValueError):
        call(s, bad)
    assert np.array_equal(frame(s, tmp_path), clean)


# ---- render functions that take their floats directly

LINE = [[(-0.5, 0.0), (0.5, 0.0)]]
TRIANGLE = [np.array([[0.0, 0.0], [1.0, 0.0], [1.0, 1.0]])]


@pytest.mark.parametrize("call, name", [
    (lambda v: mervane.vector_render_oit_py(32, 32, polylines=LINE, stroke_width=[v]), "stroke_width"),
    (lambda v: mervane.vector_render_oit_py(32, 32, polylines=LINE, polyline_rgba=[(1.0, v, 0.0, 1.0)]),
     "polyline_rgba"),
    (lambda v: mervane.vector_render_oit_py(32, 32, polylines=[[(-0.5, 0.0), (0.5, v)]]), "polylines"),
    (lambda v: mervane.vector_render_pick_map_py(32, 32, polylines=[[(v, 0.0), (0.5, 0.0)]]), "polylines"),
    (lambda v: mervane.vector_render_oit_and_pick_py(32, 32, polylines=LINE, stroke_width=[2.0, v]),
     "stroke_width"),
    (lambda v: mervane.vector_render_polygons_fill_py(32, 32, TRIANGLE, stroke_width=v), "stroke_width"),
    (lambda v: mervane.vector_render_polygons_fill_py(32, 32, TRIANGLE, fill_rgba=(1.0, v, 0.0, 1.0)),
     "fill_rgba"),
    (lambda v: mervane.vector_render_polygons_fill_py(32, 32, TRIANGLE, stroke_rgba=(v, 0.0, 0.0, 1.0)),
     "stroke_rgba"),
    (lambda v: mervane.render_brdf_tile("ggx", 0.5, 16, 16, base_color=(0.5, v, 0.5)), "base_color"),
    (lambda v: mervane.render_brdf_tile_overrides("ggx", 0.5, 16, 16, light_dir=(0.0, v, 1.0)), "light_dir"),
])
@pytest.mark.parametrize("bad, shown", BAD)
def test_render_functions_refuse_a_float_that_is_not_finite(call, name, bad, shown):
    """A NaN stroke width, line vertex or colour drew nothing or a black
    channel; a NaN base colour blacked out its channel of the BRDF tile."""
    with pytest.raises(ValueError, match=rf"^{name} must be finite as a 32-bit float \(got {shown}\)$"):
        call(bad)


@pytest.mark.parametrize("name", ["exposure", "light_intensity"])
def test_brdf_tile_floats_clamped_from_below_refuse_inf(name):
    tile = lambda v: mervane.render_brdf_tile("ggx", 0.5, 16, 16, **{name: v})
    low = tile(1e-6)
    for v in (math.nan, -math.inf):
        assert np.array_equal(tile(v), low), v
    for v in (math.inf, 1e300):
        with pytest.raises(ValueError, match=rf"^{name} must be finite as a 32-bit float \(got inf\)$"):
            tile(v)


@pytest.mark.parametrize("name", ["roughness", "clearcoat", "clearcoat_roughness", "sheen", "sheen_tint",
                                  "specular_tint", "metallic_override", "wi3_debug_roughness"])
def test_brdf_tile_floats_clamped_to_a_range_take_a_bound(name):
    """NaN takes 0 and an infinity the nearer bound, as -0.5 and 1.7 do (for
    the debug roughness 0 and below mean the tile's roughness)."""
    # The layer a tint or roughness shapes is switched on, so both bounds show.
    layer = {"clearcoat_roughness": {"clearcoat": 1.0}, "sheen_tint": {"sheen": 1.0},
             "wi3_debug_roughness": {"wi3_debug_mode": 1}}.get(name, {})

    def tile(v):
        values = {"roughness": 0.5, **layer, name: v}
        return mervane.render_brdf_tile("disney", values.pop("roughness"), 24, 24, **values)

    low, high = tile(0.0), tile(1.0)
    assert not np.array_equal(low, high) or name == "specular_tint"  # no visible tint on this tile
    for v, bound in ((math.nan, low), (-math.inf, low), (math.inf, high), (1e300, high)):
        assert np.array_equal(tile(v), bound), v
