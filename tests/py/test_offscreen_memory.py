"""Every offscreen entry point of the module levels off in resident memory.

An offscreen entry point is a public callable of the module (a registered
function or class, or a public method or static method of a class) that
renders, runs GPU work, or makes or reads back GPU resources without a window,
and returns. Every public callable is either measured by a case of CASES or
named in NOT_OFFSCREEN with the reason; `test_every_public_callable_is_measured_or_listed` fails
naming any other, so one added later gets a case or a reason.

Each case runs in a child process of its own: it warms the entry point up,
then calls it in windows of equal size and reports the resident set after
each window. A call that leaves anything behind raises the resident peak in
most windows (resident_memory.levels_off). The children run two at a time.
"""

import itertools
import json
import os
import re
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor
from typing import NamedTuple

import pytest

from child_process import run_in_session
from mervane import _mervane
from resident_memory import levels_off

# The sanitizers' allocator holds freed blocks back: resident memory grows there.
pytestmark = pytest.mark.no_sanitizer

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Case(NamedTuple):
    setup: str  # defines `render`, a callable without arguments
    covers: tuple  # the entry points it calls
    warm_up: int = 30
    window: int = 10
    windows: int = 30


CHILD = textwrap.dedent("""
    import itertools, json, os, pathlib, sys, tempfile, time
    sys.path[:0] = [{py!r}, {terrain!r}]
    import numpy as np
    import mervane
    from mervane import _mervane
    from robustness_cases import SEEDS

    def resident():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    def seeded(name):
        args, kwargs = SEEDS[name]()[0]
        return lambda: getattr(_mervane, name)(*args, **kwargs)

    folder = tempfile.mkdtemp()
    os.chdir(folder)
    {setup}
    for _ in range({warm_up}):
        render()
    samples = [resident()]
    for _ in range({windows}):
        for _ in range({window}):
            render()
        samples.append(resident())
    print(json.dumps(samples))
""")

# Shadows on in screen mode; the mesh camera's own pipelines without them.
TERRAIN = """
    import pathlib
    from renderer_support import params, ridge, write_sky
    from terrain_support import Section
    renderer = mervane.TerrainRenderer(mervane.Session())
    sky = write_sky(pathlib.Path(folder) / "sky.hdr")
    materials, ibl = mervane.MaterialSet.terrain_default(), mervane.IBL.from_hdr(str(sky), quality="low")
    shadows = lambda on: Section(enabled=on, technique="PCSS", resolution=512, cascades=3, max_distance=4000.0,
                                 softness=1.5, intensity=0.8, slope_scale_bias=0.002, depth_bias=0.001,
                                 normal_bias=0.0005, pcss_light_radius=0.5)
    frame_params = params(mervane, size=(32, 32), {camera})
    heights = ridge(32)
    render = lambda: renderer.{method}(materials, ibl, frame_params, heights)
"""
SCREEN_CAMERA = "shadows=shadows(True)"
MESH_CAMERA = ("shadows=shadows(False), camera_mode='mesh', z_scale=0.5, cam_radius=2.0, cam_theta_deg=40.0, "
               "cam_phi_deg=30.0, clip=(0.01, 100.0), terrain_span=1.0")
# A mesh-camera frame draws the full grid twice (about 0.25 s on the software
# driver): fewer and shorter windows.
MESH_COUNTS = {"warm_up": 6, "window": 3, "windows": 12}
PBR_POM, WITH_AOV = "TerrainRenderer.render_terrain_pbr_pom", "TerrainRenderer.render_with_aov"
# The Scene's effects with an enable_/disable_ pair, shoreline foam after
# the water it needs; IBL has a case of its own.
SCENE_SWITCHES = sorted((m[len("enable_"):] for m in vars(_mervane.Scene)
                         if m.startswith("enable_") and m != "enable_ibl"),
                        key=lambda name: (name == "shoreline_foam", name))

# Tiny PNG height tiles of levels 1 and 2 for a loader, the overlay's made by
# its synthetic loader; `stream` asks for one level after the other.
TILES = """
    from PIL import Image
    for lod in (1, 2):
        for x in range(2**lod):
            for y in range(2**lod):
                Image.fromarray(np.full((8, 8), 40 * x + y, np.uint8)).save(f"{lod}_{x}_{y}.png")
    spike = mervane.TerrainSpike(16, 16, grid=2)
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=4, max_lod=4)
    spike.enable_height_mosaic(16, 4, 4)
    spike.enable_page_table()
    spike.enable_overlay_mosaic(16, 4, 4)
    spike.enable_async_loader(16, 32, 2, folder + "/{lod}_{x}_{y}.png")
    spike.enable_async_overlay_loader(16, 32, 2)
    lods = itertools.cycle([1, 2])
    def stream():
        lod = next(lods)
        view = ((500.0, 100.0, 500.0), (0.0, -1.0, 0.0), lod)
        spike.stream_tiles_to_height_mosaic_at_lod(*view, far=2000.0, max_uploads=16)
        spike.stream_tiles_to_overlay_mosaic_at_lod(*view, far=2000.0, max_uploads=16)
        spike.stream_visible_tiles(*view[:2], far=2000.0)
        spike.load_tile(lod, 1, 1)
        time.sleep(0.002)
"""
STREAMED = ("TerrainSpike.stream_tiles_to_height_mosaic_at_lod", "TerrainSpike.stream_tiles_to_overlay_mosaic_at_lod",
            "TerrainSpike.stream_visible_tiles", "TerrainSpike.load_tile")

CASES = {
    "scene_rgba": Case("""
        scene = mervane.Scene(32, 32)
        render = scene.render_rgba
    """, ("Scene.render_rgba",)),
    "scene_png_with_features": Case("""
        scene = mervane.Scene(32, 32)
        scene.enable_cloud_shadows()
        scene.enable_reflections()
        scene.enable_water_surface()
        render = lambda: scene.render_png("scene.png")
    """, ("Scene.render_png",)),
    "scene_png_with_overlays": Case("""
        scene = mervane.Scene(32, 32)
        scene.enable_altitude_overlay()
        render = lambda: scene.render_png("scene.png")
    """, ("Scene.render_png",)),
    "scene_built_and_dropped": Case("""
        render = lambda: mervane.Scene(32, 32)
    """, ("Scene",)),
    "terrain_renderer": Case(TERRAIN.format(camera=SCREEN_CAMERA, method="render_terrain_pbr_pom"), (PBR_POM,)),
    "terrain_renderer_mesh_camera": Case(TERRAIN.format(camera=MESH_CAMERA, method="render_terrain_pbr_pom"),
                                         (PBR_POM,), **MESH_COUNTS),
    "terrain_renderer_with_aov": Case(TERRAIN.format(camera=SCREEN_CAMERA, method="render_with_aov"), (WITH_AOV,),
                                      warm_up=10, window=5, windows=12),
    "tiled_terrain": Case("""
        spike = mervane.TerrainSpike(32, 32, grid=8)
        render = lambda: spike.render_png("spike.png")
    """, ("TerrainSpike.render_png",)),
    "screen_space_gi_ssgi": Case("""
        gi = mervane.ScreenSpaceGI(48, 40)
        gi.enable_ssgi()
        render = gi.execute
    """, ("ScreenSpaceGI.execute",)),
    "offscreen_points": Case("""
        render = lambda: (_mervane.vector_render_oit_py(48, 40, points_xy=[(0.0, 0.0)], point_size=[0.1]),
                          _mervane.vector_render_pick_map_py(48, 40, points_xy=[(0.0, 0.0)]))
    """, ("vector_render_oit_py", "vector_render_pick_map_py")),
    "offscreen_lines_oit_and_pick": Case("""
        line = [[(-0.5, -0.5), (0.5, 0.5)]]
        render = lambda: (_mervane.vector_render_oit_and_pick_py(48, 40, polylines=line, stroke_width=[2.0]),
                          _mervane.vector_oit_and_pick_demo(48, 40))
    """, ("vector_render_oit_and_pick_py", "vector_oit_and_pick_demo")),
    "polygon_fill": Case("render = seeded('vector_render_polygons_fill_py')", ("vector_render_polygons_fill_py",)),
    "gpu_extrusion": Case("render = seeded('extrude_polygon_gpu_py')", ("extrude_polygon_gpu_py",)),
    "debug_pattern": Case("render = lambda: _mervane.render_debug_pattern_frame(32, 32)",
                          ("render_debug_pattern_frame",)),
    "brdf_tile": Case("render = seeded('render_brdf_tile')", ("render_brdf_tile",)),
    # A light off the axes: the default light's case.
    "brdf_tile_overrides": Case("""
        render = lambda: _mervane.render_brdf_tile_overrides("disney", 0.3, 8, 8, sphere_sectors=8, sphere_stacks=4,
                                                             light_dir=(0.1, 0.5, 1.0), debug_kind=1)
    """, ("render_brdf_tile_overrides",)),
    "path_tracer_mesh": Case("render = seeded('_pt_render_gpu_mesh')", ("_pt_render_gpu_mesh",)),
    "path_tracer_spheres": Case("""
        spheres = [{"center": (0.0, 0.0, 0.0), "radius": 1.0, "albedo": (0.9, 0.5, 0.2), "roughness": 0.3}]
        camera = {"origin": (0.0, 0.0, 5.0), "look_at": (0.0, 0.0, 0.0), "fov_y": 0.8}
        render = lambda: _mervane._pt_render_gpu(8, 8, spheres, camera, 0, 1)
    """, ("_pt_render_gpu",)),
    "hybrid_render": Case("""
        scene = mervane.SdfScene.single_primitive(mervane.SdfPrimitive.sphere((0.0, 0.0, 0.0), 1.0, 2))
        render = lambda: _mervane.hybrid_render(8, 8, scene)
    """, ("hybrid_render",)),
    "framegraph_report": Case("render = _mervane.c5_build_framegraph_report", ("c5_build_framegraph_report",)),
    "multi_thread_recording": Case("render = _mervane.c6_mt_record_demo", ("c6_mt_record_demo",)),
    "async_compute": Case("render = _mervane.c7_async_compute_demo", ("c7_async_compute_demo",)),
    "gpu_objects_built_and_dropped": Case("""
        render = lambda: (mervane.TerrainRenderer(mervane.Session()), mervane.TerrainSpike(16, 16, grid=2),
                          mervane.ScreenSpaceGI(32, 32))
    """, ("Session", "TerrainRenderer", "TerrainSpike", "ScreenSpaceGI")),
    "ibl_from_hdr": Case("""
        from renderer_support import write_sky
        sky = str(write_sky(pathlib.Path(folder) / "sky.hdr"))
        render = lambda: mervane.IBL.from_hdr(sky, quality="low")
    """, ("IBL.from_hdr",)),
    # Each step regenerates the Scene's IBL maps (about a second on the
    # software driver): one step a call, a window of one round.
    "scene_ibl": Case("""
        scene = mervane.Scene(32, 32)
        environment = np.linspace(0.0, 2.0, 8 * 4 * 3, dtype=np.float32)
        steps = itertools.cycle([lambda: scene.enable_ibl("low"), lambda: scene.load_environment_map(environment, 8, 4),
                                 scene.generate_ibl_textures, lambda: scene.set_ibl_quality("low"), scene.disable_ibl])
        render = lambda: next(steps)()
    """, ("Scene.enable_ibl", "Scene.load_environment_map", "Scene.generate_ibl_textures", "Scene.set_ibl_quality",
          "Scene.disable_ibl"),
        warm_up=5, window=5, windows=5),
    "scene_uploads": Case("""
        font = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").read_bytes()
        scene = mervane.Scene(32, 32)
        scene.enable_native_overlays()
        scene.enable_native_text()
        scene.enable_text_meshes()
        scene.enable_water_surface()
        heights = np.random.default_rng(1).uniform(-0.5, 0.5, (32, 32)).astype(np.float32)
        image = np.full((4, 4, 3), 200, np.uint8)
        def render():
            scene.set_height_from_r32f(heights)
            scene.set_raster_overlay(image, 0.5)
            scene.set_native_overlay_texture(image)
            scene.set_native_text_atlas(np.full((8, 8, 1), 255, np.uint8), 1, 2.0)
            scene.set_water_mask(np.full((4, 4), 255, np.uint8))
            scene.clear_text_meshes()
            scene.add_text_mesh("B", font, 16.0, 0.1)
            scene.render_rgba()
            scene.disable_overlay()
    """, ("Scene.set_height_from_r32f", "Scene.set_raster_overlay", "Scene.disable_overlay",
          "Scene.set_native_overlay_texture", "Scene.set_native_text_atlas", "Scene.set_water_mask",
          "Scene.clear_text_meshes", "Scene.add_text_mesh"),
        warm_up=10, window=5, windows=15),
    # Every effect switched on, one frame, every effect off; depth of field
    # needs the multisampled depth buffer.
    "scene_effects_switched": Case(f"""
        scene = mervane.Scene(32, 32)
        switches = {SCENE_SWITCHES!r}
        def render():
            scene.set_msaa_samples(4)
            for name in switches:
                getattr(scene, "enable_" + name)(*([0.1] if name == "gpu_contours" else []))
            scene.render_rgba()
            for name in reversed(switches):
                getattr(scene, "disable_" + name)()
            scene.set_msaa_samples(1)
    """, ("Scene.set_msaa_samples", *(f"Scene.{way}_{name}" for name in SCENE_SWITCHES
                                     for way in ("enable", "disable"))),
        warm_up=6, window=3, windows=15),
    # Tiles of two levels through a cache of four: every call loads, evicts
    # and uploads again, and draws them.
    "tile_streaming": Case(TILES + """
    render = lambda: (stream(), spike.render_png("spike.png"))
""", STREAMED, window=10, windows=20),
    "tile_streaming_without_frames": Case(TILES + "    render = stream\n", STREAMED),
    "tile_streaming_set_up_again": Case("""
        spike = mervane.TerrainSpike(16, 16, grid=2)
        def render():
            spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=4, max_lod=4)
            spike.set_height_tiled(0.0, 0.0, 1000.0, 1000.0, cache_capacity=4, max_lod=4)
            spike.enable_height_mosaic(16, 4, 4)
            spike.enable_page_table()
            spike.enable_overlay_mosaic(16, 4, 4)
            spike.enable_async_loader(16, 32, 2)
            spike.enable_async_overlay_loader(16, 32, 2)
            spike.stream_tiles_to_height_mosaic_at_lod((500.0, 100.0, 500.0), (0.0, -1.0, 0.0), 1, far=2000.0)
            spike.render_png("spike.png")
    """, ("TerrainSpike.enable_tiling", "TerrainSpike.set_height_tiled", "TerrainSpike.enable_height_mosaic",
          "TerrainSpike.enable_page_table", "TerrainSpike.enable_overlay_mosaic", "TerrainSpike.enable_async_loader",
          "TerrainSpike.enable_async_overlay_loader"), warm_up=10, window=5, windows=15),
    # Computed on CPU threads; measured since they return arrays and lists of a grid's size.
    "terrain_analysis": Case("""
        spike = mervane.TerrainSpike(16, 16, grid=2)
        heights = np.random.default_rng(2).uniform(0.0, 1.0, 64 * 64).astype(np.float32)
        render = lambda: (spike.slope_aspect_compute(heights, 64, 64),
                          spike.contour_extract(heights, 64, 64, levels=[0.25, 0.5, 0.75]))
    """, ("TerrainSpike.slope_aspect_compute", "TerrainSpike.contour_extract")),
    "terrain_renderer_lights": Case(TERRAIN.format(camera=SCREEN_CAMERA, method="render_terrain_pbr_pom") + """
    frame = render
    lights = [{"type": "point", "pos": (1.0, 2.0, 3.0)}, {"type": "directional"}]
    render = lambda: (renderer.set_lights(lights), frame())
""", ("TerrainRenderer.set_lights",), warm_up=10, window=5, windows=12),
    "terrain_renderer_lights_without_frames": Case("""
        renderer = mervane.TerrainRenderer(mervane.Session())
        lights = [{"type": "point", "pos": (1.0, 2.0, 3.0)}, {"type": "directional"}]
        render = lambda: renderer.set_lights(lights)
    """, ("TerrainRenderer.set_lights",), window=100, windows=30),
    "screen_space_gi_reconfigured": Case("""
        gi = mervane.ScreenSpaceGI(48, 40)
        sizes = itertools.cycle([(32, 40), (48, 40)])
        def render():
            gi.enable_ssao()
            gi.enable_ssgi()
            gi.enable_ssr()
            gi.resize(*next(sizes))
            gi.execute()
            for effect in ("ssao", "ssgi", "ssr"):
                gi.disable(effect)
    """, ("ScreenSpaceGI.enable_ssao", "ScreenSpaceGI.enable_ssr", "ScreenSpaceGI.resize", "ScreenSpaceGI.disable",
          "ScreenSpaceGI.enable_ssgi")),
    "frame_read_back": Case("""
        frame = _mervane.render_debug_pattern_frame(32, 32)
        render = lambda: (frame.save("frame.png"), frame.to_numpy())
    """, ("Frame.save", "Frame.to_numpy")),
    "aov_frame_saved": Case(TERRAIN.format(camera=SCREEN_CAMERA, method="render_with_aov") + """
    aov = render()[1]
    render = lambda: (aov.save_albedo("albedo.png"), aov.save_normal("normal.png"), aov.save_depth("depth.png"),
                      aov.save_all(".", "aov"))
""", ("AovFrame.save_albedo", "AovFrame.save_normal", "AovFrame.save_depth", "AovFrame.save_all"),
        warm_up=10, window=5, windows=15),
}

# Public callables that are no offscreen entry point, by reason.
NOT_OFFSCREEN = {
    "opens a window": "open_viewer open_terrain_viewer",
    "reports on the adapter, the module or an object without rendering": """
        is_weighted_oit_available enumerate_adapters device_probe global_memory_metrics engine_info report_device
        gpu_instancing_available_py copc_laz_enabled proj_available Session.info TerrainRenderer.info
        TerrainRenderer.light_debug_info Frame.format TerrainSpike.get_cache_stats TerrainSpike.debug_lut_format
        TerrainSpike.debug_uniforms_f32 TerrainSpike.get_memory_metrics TerrainSpike.debug_async_loader_stats
        TerrainSpike.debug_async_loader_counters TerrainSpike.debug_async_overlay_loader_stats
        TerrainSpike.debug_async_overlay_loader_counters""",
    "sets or reads module or object state that a measured frame uses": """
        set_point_shape_mode set_point_lod_threshold configure_csm set_csm_enabled set_csm_light_direction
        set_csm_pcf_kernel set_csm_bias_params set_csm_debug_mode get_csm_cascade_info validate_csm_peter_panning
        add_polygons_py add_lines_py add_points_py add_graph_py clear_vectors_py get_vector_counts_py
        IBL.set_base_resolution IBL.base_resolution IBL.set_cache_dir IBL.cache_dir IBL.configure_quality
        TerrainSpike.set_lod_morph TerrainSpike.set_skirt_depth TerrainSpike.set_skirt_mask
        TerrainSpike.set_skirt_edges TerrainSpike.set_camera_look_at""",
    # Light lists, effect parameters and animation clocks, uploaded by the
    # frame (a few rewrite a uniform buffer in place).
    "sets or reads the Scene's state that a measured frame uses": " ".join(f"Scene.{m}" for m in """
        set_camera_look_at debug_uniforms_f32 debug_lut_format get_stats set_overlay_alpha set_altitude_overlay_alpha
        set_native_overlay_alpha set_native_altitude_overlay_enabled set_native_text_alpha add_native_text_rect
        add_native_text_rect_uv clear_native_text get_text_mesh_stats update_text_mesh_transform
        update_text_mesh_color update_text_mesh_light set_text_mesh_material is_ibl_enabled get_ibl_quality
        is_ibl_initialized get_ibl_texture_info test_ibl_material sample_brdf_lut is_dual_source_oit_enabled
        set_dual_source_oit_mode get_dual_source_oit_mode set_dual_source_oit_quality get_dual_source_oit_quality
        is_dual_source_supported get_dual_source_oit_stats set_dual_source_oit_params is_oit_enabled get_oit_mode
        is_point_spot_lights_enabled add_point_light add_spot_light add_light_preset remove_light clear_all_lights
        get_light_count check_light_affects_point set_light_position set_light_direction set_light_color
        set_light_intensity set_light_range set_spot_light_cone set_spot_light_penumbra set_light_shadows
        set_ambient_lighting set_shadow_quality set_lighting_debug_mode is_soft_light_radius_enabled
        set_soft_light_position set_soft_light_intensity set_soft_light_color set_light_inner_radius
        set_light_outer_radius set_light_falloff_exponent set_light_edge_softness set_light_falloff_mode
        set_light_shadow_softness set_light_preset get_light_effective_range light_affects_point
        is_ltc_rect_area_lights_enabled add_rect_area_light add_custom_rect_area_light remove_rect_area_light
        update_rect_area_light get_rect_area_light_count set_ltc_global_intensity set_ltc_approximation_enabled
        get_ltc_uniforms is_ground_plane_enabled set_ground_plane_mode set_ground_plane_height set_ground_plane_size
        set_ground_plane_grid_spacing set_ground_plane_grid_width set_ground_plane_color set_ground_plane_grid_colors
        set_ground_plane_z_bias set_ground_plane_preset get_ground_plane_params is_water_surface_enabled
        set_water_surface_mode set_water_surface_height set_water_surface_size set_water_base_color
        set_water_hue_shift set_water_tint set_water_alpha set_water_wave_params set_water_flow_direction
        set_water_lighting_params set_water_preset update_water_animation get_water_surface_params
        set_shoreline_foam_params set_water_surface_debug_mode is_cloud_shadows_enabled set_cloud_speed
        set_cloud_scale set_cloud_density set_cloud_coverage set_cloud_shadow_intensity set_cloud_shadow_softness
        set_cloud_wind set_cloud_wind_vector set_cloud_noise_params set_cloud_animation_preset update_cloud_animation
        set_cloud_debug_mode set_cloud_show_clouds_only get_cloud_params is_clouds_enabled
        set_realtime_cloud_density set_realtime_cloud_coverage set_realtime_cloud_scale set_realtime_cloud_wind
        set_realtime_cloud_animation_preset set_cloud_render_mode update_realtime_cloud_animation get_clouds_params
        is_bloom_enabled set_bloom_settings get_bloom_settings is_ssgi_enabled set_ssgi_settings get_ssgi_settings
        is_ssr_enabled set_ssr_settings get_ssr_settings ssao_enabled set_ssao_enabled set_ssao_parameters
        get_ssao_parameters set_reflection_plane set_reflection_intensity set_reflection_fresnel_power
        set_reflection_distance_fade set_reflection_debug_mode reflection_performance_info dof_enabled
        set_dof_camera_params set_dof_f_stop set_dof_focus_distance set_dof_focal_length set_dof_bokeh_rotation
        set_dof_transition_ranges set_dof_coc_bias set_dof_method set_dof_debug_mode set_dof_show_coc
        get_dof_params""".split()),
    "a value record, or a factory or method of one": """
        ClipmapConfig ClipmapMesh ClipmapMesh.positions ClipmapMesh.uvs ClipmapMesh.morph_data ClipmapMesh.indices
        Colormap1D Colormap1D.from_stops OverlayLayer OverlayLayer.from_colormap1d TerrainRenderParams MaterialSet
        MaterialSet.terrain_default MaterialSet.custom IBL Light MaterialShading MaterialShading.lambert
        MaterialShading.phong MaterialShading.disney MaterialShading.anisotropic ShadowSettings
        ShadowSettings.memory_mb GiSettings Atmosphere SSAOSettings SSAOSettings.ssao SSAOSettings.gtao SSGISettings
        SSRSettings SkySettings SkySettings.preetham SkySettings.hosek_wilkie SkySettings.with_sun_angles
        VolumetricSettings VolumetricSettings.with_god_rays VolumetricSettings.uniform_fog SunPosition
        SunPosition.to_direction SunPosition.is_daytime PickResult TerrainQueryResult SelectionStyle
        RichPickResult RichPickResult.get_attribute HighlightStyle HighlightStyle.outline HighlightStyle.glow
        LassoState LassoState.is_inactive LassoState.is_drawing LassoState.is_complete LassoState.inactive
        LassoState.drawing LassoState.complete HeightfieldHit CameraState LabelStyle LabelFlags""",
    "made only by a measured render": "Frame AovFrame",
    "computes on the CPU": """
        extrude_polygon_py geometry_extrude_polygon_py geometry_generate_primitive_py geometry_validate_mesh_py
        geometry_weld_mesh_py geometry_transform_center_py geometry_transform_scale_py geometry_transform_flip_axis_py
        geometry_transform_swap_axes_py geometry_transform_bounds_py geometry_subdivide_py
        geometry_displace_heightmap_py geometry_displace_procedural_py geometry_generate_ribbon_py
        geometry_generate_tube_py geometry_generate_thick_polyline_py geometry_generate_tangents_py
        geometry_attach_tangents_py geometry_subdivide_adaptive_py geometry_instance_mesh_py
        geometry_instance_mesh_gpu_stub_py grid_generate clipmap_generate_py calculate_triangle_reduction_py
        mesh_generate_cube_tbn mesh_generate_plane_tbn uv_planar_unwrap_py uv_spherical_unwrap_py
        camera_look_at camera_perspective camera_orthographic camera_view_proj camera_dof_params
        camera_f_stop_to_aperture camera_aperture_to_f_stop camera_hyperfocal_distance camera_depth_of_field_range
        camera_circle_of_confusion translate rotate_x rotate_y rotate_z scale scale_uniform compose_trs
        look_at_transform multiply_matrices invert_matrix compute_normal_matrix sun_position sun_position_utc
        reproject_coords TerrainSpike.calculate_triangle_reduction TerrainSpike.get_visible_tiles
        TerrainSpike.calculate_screen_space_error TerrainSpike.select_lod_for_tile CameraAnimation
        CameraAnimation.add_keyframe CameraAnimation.get_frame_count CameraAnimation.evaluate
        PointBuffer PointBuffer.byte_size PointBuffer.gpu_byte_size PointBuffer.create_gpu_buffer
        PointBuffer.create_viewer_gpu_buffer""",
    # The GPU side of an SDF scene is hybrid_render's, measured.
    "describes an SDF scene on the CPU": """
        SdfPrimitive SdfPrimitive.sphere SdfPrimitive.box SdfPrimitive.cylinder SdfPrimitive.plane SdfPrimitive.torus
        SdfPrimitive.capsule SdfScene SdfScene.single_primitive SdfScene.set_bounds SdfScene.primitive_count
        SdfScene.node_count SdfScene.evaluate SdfScene.in_bounds SdfScene.clone_scene SdfSceneBuilder
        SdfSceneBuilder.add_sphere SdfSceneBuilder.add_box SdfSceneBuilder.add_cylinder SdfSceneBuilder.add_plane
        SdfSceneBuilder.add_torus SdfSceneBuilder.add_capsule SdfSceneBuilder.union SdfSceneBuilder.intersect
        SdfSceneBuilder.subtract SdfSceneBuilder.smooth_union SdfSceneBuilder.smooth_intersection
        SdfSceneBuilder.smooth_subtraction SdfSceneBuilder.build SdfSceneBuilder.reset""",
    "reads or writes files on the CPU": """
        io_import_obj_py io_export_obj_py io_export_stl_py io_import_gltf_py import_osm_buildings_extrude_py
        import_osm_buildings_from_geojson_py infer_roof_type_py material_from_tags_py material_from_name_py
        parse_cityjson_py converters_multipolygonz_to_obj_py numpy_to_exr read_laz_points_info""",
}
NOT_OFFSCREEN_NAMES = {name for names in NOT_OFFSCREEN.values() for name in names.split()}


def public_callables():
    """Registered functions and classes, and the public methods and static methods of the classes."""
    names = []
    for name in _mervane.__all__[2:]:
        obj = getattr(_mervane, name)
        names.append(name)
        if isinstance(obj, type):
            names += [f"{name}.{m}" for m in vars(obj) if not m.startswith("_") and callable(getattr(obj, m))]
    return names


def test_every_public_callable_is_measured_or_listed():
    """A public callable of the module is measured by a case or named in NOT_OFFSCREEN, never both."""
    candidates = public_callables()
    measured = {name for case in CASES.values() for name in case.covers}
    unlisted = [n for n in candidates if n not in measured and n not in NOT_OFFSCREEN_NAMES]
    assert not unlisted, f"public callables in no memory case and not in NOT_OFFSCREEN: {unlisted}"
    unknown = sorted((measured | NOT_OFFSCREEN_NAMES) - set(candidates))
    assert not unknown, f"names in the tables that are no public callable of the module: {unknown}"
    both = sorted(measured & NOT_OFFSCREEN_NAMES)
    assert not both, f"names both measured and listed as no offscreen entry point: {both}"


def window_samples(case):
    """The resident set after the warm-up and after each window, or the failure of the case's child."""
    c = CASES[case]
    code = CHILD.format(py=os.path.join(TESTS, "py"), terrain=os.path.join(TESTS, "terrain"),
                        setup=textwrap.dedent(c.setup).strip(), warm_up=c.warm_up, window=c.window,
                        windows=c.windows)
    try:
        stdout, _ = run_in_session([sys.executable, "-c", code], 600, f"memory case {case} timed out")
    except (AssertionError, pytest.fail.Exception) as e:
        return e
    return json.loads(stdout.strip().splitlines()[-1])


@pytest.fixture(scope="module")
def samples(request):
    """Resident samples of every case the session runs, measured two children at a time."""
    wanted = [item.callspec.params["case"] for item in request.session.items
              if item.originalname == "test_repeated_calls_level_off"]
    with ThreadPoolExecutor(max_workers=2) as pool:
        return dict(zip(wanted, pool.map(window_samples, wanted)))


@pytest.mark.parametrize("case", list(CASES))
def test_repeated_calls_level_off(case, samples):
    resident = samples[case]
    if isinstance(resident, BaseException):
        raise resident
    assert levels_off(resident), (
        f"resident MiB after each window of {CASES[case].window} calls: {[round(s / 1048576, 2) for s in resident]}")


# Resident KiB after each window, as measured: the mesh camera's frames,
# which leave nothing behind while the allocator gives back and retakes 3 and
# 11 MiB; c7_async_compute_demo when each call left 93 KiB behind.
SWINGING = list(itertools.accumulate([0, 12292, -11140, 11140, 0, 0, -3020, 3020, -3016, 3020, -3020, 3020, 0]))
LEAKING = list(itertools.accumulate([0] + [932, 940, 932, 936, 932, 932, 936, 932, 932, 936, 932, 932]))


@pytest.mark.parametrize("kib, level", [(SWINGING, True), (LEAKING, False), ([0] * 13, True)],
                         ids=["allocator swings", "leak", "flat"])
def test_levelling_off_is_judged_on_the_resident_peak(kib, level):
    assert levels_off([k * 1024 for k in kib]) == level
