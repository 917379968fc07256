"""Every offscreen entry point of the module levels off in resident memory.

An offscreen entry point is a module function, or a `render*` or `execute`
method of a registered class, that renders a picture or runs GPU work without
a window and returns. Every registered function and every such method is
either measured by a case of CASES or named in NOT_OFFSCREEN with the reason;
`test_every_offscreen_entry_point_is_measured` fails naming any other, so one
added later gets a case.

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
    import json, os, sys, tempfile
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
}

# Registered functions that are no offscreen entry point, by reason.
NOT_OFFSCREEN = {
    "opens a window": "open_viewer open_terrain_viewer",
    "reports on the adapter or the module without rendering": """
        is_weighted_oit_available enumerate_adapters device_probe global_memory_metrics engine_info report_device
        gpu_instancing_available_py copc_laz_enabled proj_available""",
    "sets or reads module state": """
        set_point_shape_mode set_point_lod_threshold configure_csm set_csm_enabled set_csm_light_direction
        set_csm_pcf_kernel set_csm_bias_params set_csm_debug_mode get_csm_cascade_info validate_csm_peter_panning
        add_polygons_py add_lines_py add_points_py add_graph_py clear_vectors_py get_vector_counts_py""",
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
        reproject_coords""",
    "reads or writes files on the CPU": """
        io_import_obj_py io_export_obj_py io_export_stl_py io_import_gltf_py import_osm_buildings_extrude_py
        import_osm_buildings_from_geojson_py infer_roof_type_py material_from_tags_py material_from_name_py
        parse_cityjson_py converters_multipolygonz_to_obj_py numpy_to_exr read_laz_points_info""",
}
NOT_OFFSCREEN_NAMES = {name for names in NOT_OFFSCREEN.values() for name in names.split()}
ENTRY_METHOD = re.compile(r"^(render|execute$)")


def entry_point_candidates():
    """Registered functions and classes, and the render*/execute methods of the classes."""
    names = []
    for name in _mervane.__all__[2:]:
        obj = getattr(_mervane, name)
        names.append(name)
        if isinstance(obj, type):
            names += [f"{name}.{m}" for m in vars(obj) if ENTRY_METHOD.match(m) and callable(getattr(obj, m))]
    return names


def test_every_offscreen_entry_point_is_measured():
    """A registered function, or a class's render*/execute method, is measured or named as no entry point."""
    candidates = entry_point_candidates()
    measured = {name for case in CASES.values() for name in case.covers}
    unlisted = [n for n in candidates
                if n not in measured and n not in NOT_OFFSCREEN_NAMES and not isinstance(getattr(_mervane, n, None), type)]
    assert not unlisted, f"entry points in no memory case and not in NOT_OFFSCREEN: {unlisted}"
    unknown = sorted((measured | NOT_OFFSCREEN_NAMES) - set(candidates))
    assert not unknown, f"names in the tables that are no registered entry point: {unknown}"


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
