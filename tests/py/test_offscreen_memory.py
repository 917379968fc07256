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
Every callable that writes the GPU is measured in a loop with no frame
between its calls too.

A callable filed under a CPU, state or report reason makes no GPU call: the
fork check calls each in a child forked after its parent used the GPU, where
every GPU call is refused, and fails on a refusal or a callable without a call.
"""

import inspect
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
from robustness_cases import SEEDS

# The sanitizers' allocator holds freed blocks back: resident memory grows there.
pytestmark = pytest.mark.no_sanitizer

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Case(NamedTuple):
    setup: str  # defines `render`, a callable without arguments
    covers: tuple  # the entry points it calls
    warm_up: int = 30
    window: int = 10
    windows: int = 30
    # The entry points make no GPU call: they are filed in NOT_OFFSCREEN
    # under a reason that the fork check holds them to, and measured since
    # they return arrays or reports.
    on_cpu: bool = False


CHILD = textwrap.dedent("""
    import itertools, json, os, pathlib, sys, time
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

    folder = sys.argv[1]  # a folder of the parent test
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

# `set_up` makes the tiled terrain's cache, mosaics, page table and loaders anew.
SET_UP = """
    spike = mervane.TerrainSpike(16, 16, grid=2)
    def set_up():
        spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=4, max_lod=4)
        spike.set_height_tiled(0.0, 0.0, 1000.0, 1000.0, cache_capacity=4, max_lod=4)
        spike.enable_height_mosaic(16, 4, 4)
        spike.enable_page_table()
        spike.enable_overlay_mosaic(16, 4, 4)
        spike.enable_async_loader(16, 32, 2)
        spike.enable_async_overlay_loader(16, 32, 2)
"""
SET_UP_CALLS = ("TerrainSpike.enable_tiling", "TerrainSpike.set_height_tiled", "TerrainSpike.enable_height_mosaic",
                "TerrainSpike.enable_page_table", "TerrainSpike.enable_overlay_mosaic",
                "TerrainSpike.enable_async_loader", "TerrainSpike.enable_async_overlay_loader")

# `reconfigure(between)` enables the three effects at the other size, calls
# `between` and disables them.
RECONFIGURE = """
    gi = mervane.ScreenSpaceGI(48, 40)
    sizes = itertools.cycle([(32, 40), (48, 40)])
    def reconfigure(between):
        gi.enable_ssao()
        gi.enable_ssgi()
        gi.enable_ssr()
        gi.resize(*next(sizes))
        between()
        for effect in ("ssao", "ssgi", "ssr"):
            gi.disable(effect)
"""
RECONFIGURE_CALLS = ("ScreenSpaceGI.enable_ssao", "ScreenSpaceGI.enable_ssr", "ScreenSpaceGI.resize",
                     "ScreenSpaceGI.disable", "ScreenSpaceGI.enable_ssgi")

# Setters that rewrite a uniform block of the Scene or the TerrainSpike in
# place, with their arguments: `k` flips between 0 and 1 from call to call.
SCENE_UNIFORM_SETTERS = {
    "set_camera_look_at": "(1.0, 2.0 + k, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0",
    "set_overlay_alpha": "0.25 + 0.5 * k",
    "set_altitude_overlay_alpha": "0.25 + 0.5 * k",
    "set_native_overlay_alpha": "0.25 + 0.5 * k",
    "set_native_text_alpha": "0.25 + 0.5 * k",
    "set_cloud_scale": "1.0 + k",
    "set_cloud_density": "0.25 + 0.5 * k",
    "set_cloud_coverage": "0.25 + 0.5 * k",
    "set_cloud_wind": "45.0 * k, 0.5",
    "set_cloud_wind_vector": "1.0, k, 0.5",
    "set_cloud_animation_preset": "('calm', 'stormy')[k]",
    "update_cloud_animation": "0.016",
    "set_ssao_parameters": "0.5 + k, 1.0, 0.025",
    "set_reflection_plane": "(0.0, 1.0, 0.0), (0.0, k, 0.0), (1.0, 1.0, 1.0)",
    "set_reflection_intensity": "0.25 + 0.5 * k",
    "set_reflection_fresnel_power": "4.0 + k",
    "set_reflection_distance_fade": "1.0, 10.0 + k",
    "set_reflection_debug_mode": "k",
}
SPIKE_UNIFORM_SETTERS = {
    "set_lod_morph": "0.25 + 0.5 * k, 2.0",
    "set_skirt_depth": "5.0 + k",
    "set_skirt_mask": "15 - k",
    "set_skirt_edges": "True, bool(k), True, False",
    "set_camera_look_at": "(3.0, 2.0 + k, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0",
}


def setter_loop(receiver, setters):
    """`render` calling each setter once, with the other value of `k` each time."""
    calls = "".join(f"\n    {receiver}.{name}({args})" for name, args in setters.items())
    return "flips = itertools.cycle([0, 1])\ndef render():\n    k = next(flips)" + calls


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
    # The CPU sphere tracer; measured for the image it returns.
    "hybrid_render": Case("""
        scene = mervane.SdfScene.single_primitive(mervane.SdfPrimitive.sphere((0.0, 0.0, 0.0), 1.0, 2))
        render = lambda: _mervane.hybrid_render(8, 8, scene)
    """, ("hybrid_render",), on_cpu=True),
    # A frame graph built and reported on the CPU.
    "framegraph_report": Case("render = _mervane.c5_build_framegraph_report", ("c5_build_framegraph_report",),
                              on_cpu=True),
    "multi_thread_recording": Case("render = _mervane.c6_mt_record_demo", ("c6_mt_record_demo",)),
    "async_compute": Case("render = _mervane.c7_async_compute_demo", ("c7_async_compute_demo",)),
    "gpu_objects_built_and_dropped": Case("""
        render = lambda: (mervane.TerrainRenderer(mervane.Session()), mervane.TerrainSpike(16, 16, grid=2),
                          mervane.ScreenSpaceGI(32, 32))
    """, ("Session", "TerrainRenderer", "TerrainSpike", "ScreenSpaceGI")),
    # The sky read and filtered on the CPU.
    "ibl_from_hdr": Case("""
        from renderer_support import write_sky
        sky = str(write_sky(pathlib.Path(folder) / "sky.hdr"))
        render = lambda: mervane.IBL.from_hdr(sky, quality="low")
    """, ("IBL.from_hdr",), on_cpu=True),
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
    "tile_streaming_set_up_again": Case(SET_UP + """
    def render():
        set_up()
        spike.stream_tiles_to_height_mosaic_at_lod((500.0, 100.0, 500.0), (0.0, -1.0, 0.0), 1, far=2000.0)
        spike.render_png("spike.png")
""", SET_UP_CALLS, warm_up=10, window=5, windows=15),
    # Computed on CPU threads; measured since they return arrays and lists of a grid's size.
    "terrain_analysis": Case("""
        spike = mervane.TerrainSpike(16, 16, grid=2)
        heights = np.random.default_rng(2).uniform(0.0, 1.0, 64 * 64).astype(np.float32)
        render = lambda: (spike.slope_aspect_compute(heights, 64, 64),
                          spike.contour_extract(heights, 64, 64, levels=[0.25, 0.5, 0.75]))
    """, ("TerrainSpike.slope_aspect_compute", "TerrainSpike.contour_extract"), on_cpu=True),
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
    "screen_space_gi_reconfigured": Case(RECONFIGURE + "    render = lambda: reconfigure(gi.execute)\n",
                                         RECONFIGURE_CALLS),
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
    # No frame between the calls of these: what a call writes stays staged
    # until the queue submits it. The staged writes are submitted past 4 MiB
    # (each write counted at its size and 8 KiB more); each case runs through
    # several such submissions after its warm-up, so a write kept for good
    # raises the peak in every window.
    "clouds_enabled_again_without_frames": Case("""
        scene = mervane.Scene(32, 32)
        render = scene.enable_clouds
    """, ("Scene.enable_clouds",), warm_up=60, window=20, windows=15),
    "clouds_switched_without_frames": Case("""
        scene = mervane.Scene(32, 32)
        render = lambda: (scene.enable_clouds(), scene.disable_clouds())
    """, ("Scene.enable_clouds", "Scene.disable_clouds"), warm_up=60, window=20, windows=15),
    "water_surface_switched_without_frames": Case("""
        scene = mervane.Scene(32, 32)
        render = lambda: (scene.enable_water_surface(), scene.disable_water_surface())
    """, ("Scene.enable_water_surface", "Scene.disable_water_surface"), warm_up=60, window=100, windows=15),
    "height_map_without_frames": Case("""
        scene = mervane.Scene(32, 32)
        heights = np.random.default_rng(1).uniform(-0.5, 0.5, (256, 256)).astype(np.float32)
        render = lambda: scene.set_height_from_r32f(heights)
    """, ("Scene.set_height_from_r32f",), warm_up=60, window=20, windows=15),
    "msaa_switched_without_frames": Case("""
        scene = mervane.Scene(32, 32)
        render = lambda: (scene.set_msaa_samples(4), scene.set_msaa_samples(1))
    """, ("Scene.set_msaa_samples",), warm_up=60, window=20, windows=15),
    "raster_overlay_without_frames": Case("""
        scene = mervane.Scene(32, 32)
        image = np.full((64, 64, 3), 200, np.uint8)
        render = lambda: scene.set_raster_overlay(image, 0.5)
    """, ("Scene.set_raster_overlay",), warm_up=60, window=200, windows=12),
    "scene_uploads_without_frames": Case("""
        scene = mervane.Scene(32, 32)
        scene.enable_native_overlays()
        scene.enable_native_text()
        scene.enable_water_surface()
        image = np.full((32, 32, 3), 200, np.uint8)
        atlas = np.full((32, 32, 1), 255, np.uint8)
        mask = np.full((32, 32), 255, np.uint8)
        flips = itertools.cycle([True, False])
        def render():
            scene.set_native_overlay_texture(image)
            scene.set_native_text_atlas(atlas, 1, 2.0)
            scene.set_water_mask(mask)
            scene.set_native_altitude_overlay_enabled(next(flips))
    """, ("Scene.set_native_overlay_texture", "Scene.set_native_text_atlas", "Scene.set_water_mask",
          "Scene.set_native_altitude_overlay_enabled"), warm_up=60, window=100, windows=15),
    # Clearing the text meshes submits what is staged and waits for the GPU.
    "text_meshes_without_frames": Case("""
        font = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").read_bytes()
        scene = mervane.Scene(32, 32)
        scene.enable_text_meshes()
        render = lambda: (scene.clear_text_meshes(), scene.add_text_mesh("B", font, 16.0, 0.1))
    """, ("Scene.clear_text_meshes", "Scene.add_text_mesh"), warm_up=60, window=20, windows=15),
    "colormap_without_frames": Case("""
        stops = [(0.0, "#000000"), (0.5, "#ff8000"), (1.0, "#ffffff")]
        render = lambda: mervane.Colormap1D.from_stops(stops, (0.0, 1.0))
    """, ("Colormap1D.from_stops", "Colormap1D"), warm_up=60, window=500, windows=12),
    # Short windows: the driver's memory settles in a few steps over the
    # first few hundred rounds, a step in a window of its own.
    "scene_effects_switched_without_frames": Case(f"""
        scene = mervane.Scene(32, 32)
        scene.set_msaa_samples(4)
        switches = {SCENE_SWITCHES!r}
        def render():
            for name in switches:
                getattr(scene, "enable_" + name)(*([0.1] if name == "gpu_contours" else []))
            for name in reversed(switches):
                getattr(scene, "disable_" + name)()
    """, tuple(f"Scene.{way}_{name}" for name in SCENE_SWITCHES for way in ("enable", "disable")),
        warm_up=60, window=10, windows=60),
    "scene_uniform_setters_without_frames": Case(textwrap.dedent("""
        scene = mervane.Scene(32, 32)
        for name in ("altitude_overlay", "native_overlays", "native_text", "cloud_shadows", "reflections"):
            getattr(scene, "enable_" + name)()
        scene.set_ssao_enabled(True)
    """) + setter_loop("scene", SCENE_UNIFORM_SETTERS), tuple(f"Scene.{name}" for name in SCENE_UNIFORM_SETTERS),
        warm_up=60, window=30, windows=15),
    "tiled_terrain_setters_without_frames": Case(
        "spike = mervane.TerrainSpike(16, 16, grid=2)\n" + setter_loop("spike", SPIKE_UNIFORM_SETTERS),
        tuple(f"TerrainSpike.{name}" for name in SPIKE_UNIFORM_SETTERS), warm_up=60, window=100, windows=15),
    "tile_streaming_set_up_again_without_frames": Case(SET_UP + "    render = set_up\n", SET_UP_CALLS,
                                                       warm_up=60, window=200, windows=12),
    "screen_space_gi_reconfigured_without_frames": Case(
        RECONFIGURE + "    render = lambda: reconfigure(lambda: None)\n", RECONFIGURE_CALLS, warm_up=60, window=250,
        windows=20),
    # Each makes a GPU instance and asks for an adapter (and a device).
    "adapter_reports": Case("""
        render = lambda: (_mervane.device_probe("vulkan"), _mervane.engine_info(), _mervane.report_device())
    """, ("device_probe", "engine_info", "report_device"), warm_up=10, window=5, windows=15),
}

# Refused in a forked child, GPU or not: the loaders' threads stayed in the parent.
LOADER_REPORTS = "reports on the asynchronous tile loaders, whose threads stay in the process that made them"

# Public callables that are no offscreen entry point, by reason. The
# callables under every reason but those of NOT_FORK_CHECKED make no GPU
# call: test_filed_callables_make_no_gpu_call holds them to that.
NOT_OFFSCREEN = {
    "opens a window": "open_viewer open_terrain_viewer",
    "reports on the adapter, the module or an object without rendering": """
        is_weighted_oit_available enumerate_adapters global_memory_metrics gpu_instancing_available_py
        copc_laz_enabled proj_available Session.info TerrainRenderer.info TerrainRenderer.light_debug_info
        Frame.format TerrainSpike.get_cache_stats TerrainSpike.debug_lut_format TerrainSpike.debug_uniforms_f32
        TerrainSpike.get_memory_metrics""",
    LOADER_REPORTS: """
        TerrainSpike.debug_async_loader_stats TerrainSpike.debug_async_loader_counters
        TerrainSpike.debug_async_overlay_loader_stats TerrainSpike.debug_async_overlay_loader_counters""",
    "sets or reads module or object state that a measured frame uses": """
        set_point_shape_mode set_point_lod_threshold configure_csm set_csm_enabled set_csm_light_direction
        set_csm_pcf_kernel set_csm_bias_params set_csm_debug_mode get_csm_cascade_info validate_csm_peter_panning
        add_polygons_py add_lines_py add_points_py add_graph_py clear_vectors_py get_vector_counts_py
        IBL.set_base_resolution IBL.base_resolution IBL.set_cache_dir IBL.cache_dir IBL.configure_quality""",
    # Light lists, effect parameters and animation clocks, uploaded by the
    # frame; the setters that rewrite a uniform block in place are measured.
    "sets or reads the Scene's state that a measured frame uses": " ".join(f"Scene.{m}" for m in """
        debug_uniforms_f32 debug_lut_format get_stats add_native_text_rect add_native_text_rect_uv clear_native_text
        get_text_mesh_stats update_text_mesh_transform update_text_mesh_color update_text_mesh_light
        set_text_mesh_material is_ibl_enabled get_ibl_quality is_ibl_initialized get_ibl_texture_info
        test_ibl_material sample_brdf_lut is_dual_source_oit_enabled set_dual_source_oit_mode
        get_dual_source_oit_mode set_dual_source_oit_quality get_dual_source_oit_quality is_dual_source_supported
        get_dual_source_oit_stats set_dual_source_oit_params is_oit_enabled get_oit_mode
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
        set_ground_plane_grid_spacing set_ground_plane_grid_width set_ground_plane_color
        set_ground_plane_grid_colors set_ground_plane_z_bias set_ground_plane_preset get_ground_plane_params
        is_water_surface_enabled set_water_surface_mode set_water_surface_height set_water_surface_size
        set_water_base_color set_water_hue_shift set_water_tint set_water_alpha set_water_wave_params
        set_water_flow_direction set_water_lighting_params set_water_preset update_water_animation
        get_water_surface_params set_shoreline_foam_params set_water_surface_debug_mode is_cloud_shadows_enabled
        set_cloud_speed set_cloud_shadow_intensity set_cloud_shadow_softness set_cloud_noise_params
        set_cloud_debug_mode set_cloud_show_clouds_only get_cloud_params is_clouds_enabled
        set_realtime_cloud_density set_realtime_cloud_coverage set_realtime_cloud_scale set_realtime_cloud_wind
        set_realtime_cloud_animation_preset set_cloud_render_mode update_realtime_cloud_animation get_clouds_params
        is_bloom_enabled set_bloom_settings get_bloom_settings is_ssgi_enabled set_ssgi_settings get_ssgi_settings
        is_ssr_enabled set_ssr_settings get_ssr_settings ssao_enabled set_ssao_enabled get_ssao_parameters
        reflection_performance_info dof_enabled set_dof_camera_params set_dof_f_stop set_dof_focus_distance
        set_dof_focal_length set_dof_bokeh_rotation set_dof_transition_ranges set_dof_coc_bias set_dof_method
        set_dof_debug_mode set_dof_show_coc get_dof_params""".split()),
    "a value record, or a factory or method of one": """
        ClipmapConfig ClipmapMesh ClipmapMesh.positions ClipmapMesh.uvs ClipmapMesh.morph_data ClipmapMesh.indices
        OverlayLayer OverlayLayer.from_colormap1d TerrainRenderParams MaterialSet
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
        reproject_coords hybrid_render c5_build_framegraph_report TerrainSpike.slope_aspect_compute
        TerrainSpike.contour_extract TerrainSpike.calculate_triangle_reduction TerrainSpike.get_visible_tiles
        TerrainSpike.calculate_screen_space_error TerrainSpike.select_lod_for_tile CameraAnimation
        CameraAnimation.add_keyframe CameraAnimation.get_frame_count CameraAnimation.evaluate
        PointBuffer PointBuffer.byte_size PointBuffer.gpu_byte_size PointBuffer.create_gpu_buffer
        PointBuffer.create_viewer_gpu_buffer""",
    # hybrid_render traces one on the CPU.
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
        parse_cityjson_py converters_multipolygonz_to_obj_py numpy_to_exr read_laz_points_info IBL.from_hdr""",
}
NOT_OFFSCREEN_NAMES = {name for names in NOT_OFFSCREEN.values() for name in names.split()}


# Reasons whose callables may call the GPU, or refuse in a forked child for
# another reason: the fork check leaves them out.
NOT_FORK_CHECKED = ("opens a window", "made only by a measured render", LOADER_REPORTS)
FORK_CHECKED = [name for reason, names in NOT_OFFSCREEN.items() if reason not in NOT_FORK_CHECKED
                for name in names.split()]

# The fork check's parent: every kind of GPU object made and drawn with
# (the terrain renderer's frame and the tiled terrain with its loaders from
# TERRAIN and TILES), and the inputs of the calls below.
FORK_PARENT = TERRAIN.format(camera=SCREEN_CAMERA, method="render_terrain_pbr_pom") + TILES + f"""
    import laspy, trimesh
    font = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").read_bytes()
    scene = mervane.Scene(32, 32)
    scene.set_msaa_samples(4)
    for name in {SCENE_SWITCHES!r}:
        getattr(scene, "enable_" + name)(*([0.1] if name == "gpu_contours" else []))
    scene.enable_ibl("low")
    light = scene.add_point_light(1.0, 2.0, 3.0, 1.0, 1.0, 1.0, 2.0, 10.0)
    spot = scene.add_spot_light(0.0, 3.0, 0.0, 0.0, -1.0, 0.0, 1.0, 1.0, 1.0, 2.0, 10.0, 20.0, 30.0, 0.5)
    area = scene.add_rect_area_light(0.0, 2.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 2.0)
    scene.add_text_mesh("B", font, 16.0, 0.1)
    scene.render_rgba()
    spike.render_png("spike.png")
    render()
    gi = mervane.ScreenSpaceGI(48, 40)
    gi.enable_ssgi()
    gi.execute()
    session = mervane.Session()
    frame = m.render_debug_pattern_frame(8, 8)
    colormap = m.Colormap1D.from_stops([(0.0, "#000000"), (1.0, "#ffffff")], (0.0, 1.0))
    mesh = m.geometry_generate_primitive_py("cube")
    m.io_export_obj_py("mesh.obj", mesh)
    trimesh.creation.box().export("box.glb")
    las = laspy.LasData(laspy.LasHeader(point_format=0, version="1.2"))
    las.x, las.y, las.z = [1.0], [2.0], [3.0]
    las.write("points.las")
    clipmap = m.clipmap_generate_py(m.ClipmapConfig(1, 8), (0.0, 0.0), 100.0)
    animation = m.CameraAnimation()
    animation.add_keyframe(0.0, 0.0, 10.0, 5.0, 45.0)
    animation.add_keyframe(1.0, 90.0, 20.0, 6.0, 50.0)
    builder = m.SdfSceneBuilder()
    a = builder.add_sphere((0.0, 0.0, 0.0), 1.0, 1)
    b = builder.add_box((0.5, 0.0, 0.0), (0.5, 0.5, 0.5), 2)
    sdf = m.SdfScene.single_primitive(m.SdfPrimitive.sphere((0.0, 0.0, 0.0), 1.0, 2))
    points = m.PointBuffer(np.zeros(6, np.float32), np.zeros(6, np.uint8))
"""

# The receiver of each class's methods in the fork check.
RECEIVERS = {"Scene": "scene", "TerrainSpike": "spike", "TerrainRenderer": "renderer", "Session": "session",
             "Frame": "frame", "IBL": "ibl", "ClipmapMesh": "clipmap", "CameraAnimation": "animation",
             "SdfScene": "sdf", "SdfSceneBuilder": "builder", "PointBuffer": "points",
             "ShadowSettings": "m.ShadowSettings()", "SkySettings": "m.SkySettings()",
             "SunPosition": "m.sun_position(45.0, 10.0, '2024-06-21T12:00:00Z')",
             "RichPickResult": "m.RichPickResult(1, 'layer')", "LassoState": "m.LassoState('drawing')"}

# Calls of the fork check beyond SEEDS and the callables without arguments.
# A class without a constructor is made by its factory.
FORK_CALLS = {
    "set_point_shape_mode": "m.set_point_shape_mode(0)",
    "set_point_lod_threshold": "m.set_point_lod_threshold(0.5)",
    "configure_csm": "m.configure_csm(3, 1024, 100.0, 3, 0.005, 0.01, 0.1, False, 0)",
    "set_csm_enabled": "m.set_csm_enabled(True)",
    "set_csm_light_direction": "m.set_csm_light_direction((0.0, -1.0, 0.0))",
    "set_csm_pcf_kernel": "m.set_csm_pcf_kernel(3)",
    "set_csm_bias_params": "m.set_csm_bias_params(0.005, 0.01, 0.1)",
    "set_csm_debug_mode": "m.set_csm_debug_mode(0)",
    "IBL.set_base_resolution": "ibl.set_base_resolution(64)",
    "IBL.set_cache_dir": "ibl.set_cache_dir('cache')",
    "IBL.configure_quality": "ibl.configure_quality('low')",
    "TerrainSpike.calculate_triangle_reduction": "spike.calculate_triangle_reduction([(0, 0, 0)] * 4, [(1, 0, 0)])",
    "TerrainSpike.get_visible_tiles": "spike.get_visible_tiles((500.0, 100.0, 500.0), (0.0, -1.0, 0.0))",
    "TerrainSpike.calculate_screen_space_error": "spike.calculate_screen_space_error(1, 0, 0, (500.0, 100.0, 500.0), "
                                                 "(500.0, 0.0, 500.0), (0.0, 0.0, 1.0))",
    "TerrainSpike.select_lod_for_tile": "spike.select_lod_for_tile(1, 0, 0, (500.0, 100.0, 500.0), "
                                        "(500.0, 0.0, 500.0), (0.0, 0.0, 1.0))",
    "TerrainSpike.slope_aspect_compute": "spike.slope_aspect_compute(np.ones(16, np.float32), 4, 4)",
    "TerrainSpike.contour_extract": "spike.contour_extract(np.arange(16, dtype=np.float32), 4, 4, levels=[7.5])",
    "Scene.add_native_text_rect": "scene.add_native_text_rect(0.0, 0.0, 4.0, 4.0, 1.0, 1.0, 1.0, 1.0)",
    "Scene.add_native_text_rect_uv": "scene.add_native_text_rect_uv(0.0, 0.0, 4.0, 4.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, "
                                     "1.0, 1.0)",
    "Scene.update_text_mesh_transform": "scene.update_text_mesh_transform(0, (0.0, 0.0, 0.0), (0.0, 30.0, 0.0))",
    "Scene.update_text_mesh_color": "scene.update_text_mesh_color(0, 1.0, 0.5, 0.0, 1.0)",
    "Scene.update_text_mesh_light": "scene.update_text_mesh_light(0, 0.0, -1.0, 0.0, 2.0)",
    "Scene.set_text_mesh_material": "scene.set_text_mesh_material(0, 0.5, 0.5)",
    "Scene.test_ibl_material": "scene.test_ibl_material(0.5, 0.5, 1.0, 1.0, 1.0)",
    "Scene.sample_brdf_lut": "scene.sample_brdf_lut(0.5, 0.5)",
    "Scene.set_dual_source_oit_mode": "scene.set_dual_source_oit_mode('automatic')",
    "Scene.set_dual_source_oit_quality": "scene.set_dual_source_oit_quality('high')",
    "Scene.set_dual_source_oit_params": "scene.set_dual_source_oit_params(1.0, 2.0, 3.0, 4.0)",
    "Scene.add_point_light": "scene.add_point_light(1.0, 2.0, 3.0, 1.0, 1.0, 1.0, 2.0, 10.0)",
    "Scene.add_spot_light": "scene.add_spot_light(0.0, 3.0, 0.0, 0.0, -1.0, 0.0, 1.0, 1.0, 1.0, 2.0, 10.0, 20.0, 30.0, "
                            "0.5)",
    "Scene.add_light_preset": "scene.add_light_preset('candle', 0.0, 0.0, 0.0)",
    "Scene.remove_light": "scene.remove_light(light)",
    "Scene.check_light_affects_point": "scene.check_light_affects_point(light, 1.0, 2.0, 3.0)",
    "Scene.set_light_position": "scene.set_light_position(light, 1.0, 1.0, 1.0)",
    "Scene.set_light_direction": "scene.set_light_direction(spot, 0.0, -1.0, 0.5)",
    "Scene.set_light_color": "scene.set_light_color(light, 1.0, 0.5, 0.0)",
    "Scene.set_light_intensity": "scene.set_light_intensity(light, 3.0)",
    "Scene.set_light_range": "scene.set_light_range(light, 5.0)",
    "Scene.set_spot_light_cone": "scene.set_spot_light_cone(spot, 10.0, 20.0)",
    "Scene.set_spot_light_penumbra": "scene.set_spot_light_penumbra(spot, 0.5)",
    "Scene.set_light_shadows": "scene.set_light_shadows(light, True)",
    "Scene.set_ambient_lighting": "scene.set_ambient_lighting(0.1, 0.1, 0.1, 0.5)",
    "Scene.set_shadow_quality": "scene.set_shadow_quality('low')",
    "Scene.set_lighting_debug_mode": "scene.set_lighting_debug_mode('show_light_bounds')",
    "Scene.set_soft_light_position": "scene.set_soft_light_position(0.0, 5.0, 0.0)",
    "Scene.set_soft_light_intensity": "scene.set_soft_light_intensity(2.0)",
    "Scene.set_soft_light_color": "scene.set_soft_light_color(1.0, 0.5, 0.0)",
    "Scene.set_light_inner_radius": "scene.set_light_inner_radius(1.0)",
    "Scene.set_light_outer_radius": "scene.set_light_outer_radius(10.0)",
    "Scene.set_light_falloff_exponent": "scene.set_light_falloff_exponent(2.0)",
    "Scene.set_light_edge_softness": "scene.set_light_edge_softness(0.5)",
    "Scene.set_light_falloff_mode": "scene.set_light_falloff_mode('cubic')",
    "Scene.set_light_shadow_softness": "scene.set_light_shadow_softness(0.5)",
    "Scene.set_light_preset": "scene.set_light_preset('candle')",
    "Scene.light_affects_point": "scene.light_affects_point(0.0, 1.0, 0.0)",
    "Scene.add_rect_area_light": "scene.add_rect_area_light(0.0, 2.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 2.0)",
    "Scene.add_custom_rect_area_light": "scene.add_custom_rect_area_light((0.0, 2.0, 0.0), (1.0, 0.0, 0.0), "
                                        "(0.0, 0.0, 1.0), 1.0, 1.0, 1.0, 1.0, 1.0, 2.0)",
    "Scene.remove_rect_area_light": "scene.remove_rect_area_light(area)",
    "Scene.update_rect_area_light": "scene.update_rect_area_light(area, 0.0, 3.0, 0.0, 2.0, 2.0, 1.0, 1.0, 1.0, 2.0)",
    "Scene.set_ltc_global_intensity": "scene.set_ltc_global_intensity(2.0)",
    "Scene.set_ltc_approximation_enabled": "scene.set_ltc_approximation_enabled(False)",
    "Scene.set_ground_plane_mode": "scene.set_ground_plane_mode('grid')",
    "Scene.set_ground_plane_height": "scene.set_ground_plane_height(-1.0)",
    "Scene.set_ground_plane_size": "scene.set_ground_plane_size(50.0)",
    "Scene.set_ground_plane_grid_spacing": "scene.set_ground_plane_grid_spacing(10.0, 1.0)",
    "Scene.set_ground_plane_grid_width": "scene.set_ground_plane_grid_width(2.0, 1.0)",
    "Scene.set_ground_plane_color": "scene.set_ground_plane_color(0.5, 0.5, 0.5, 1.0)",
    "Scene.set_ground_plane_grid_colors": "scene.set_ground_plane_grid_colors(1.0, 1.0, 1.0, 1.0, 0.5, 0.5, 0.5, 1.0)",
    "Scene.set_ground_plane_z_bias": "scene.set_ground_plane_z_bias(0.001)",
    "Scene.set_ground_plane_preset": "scene.set_ground_plane_preset('simple')",
    "Scene.set_water_surface_mode": "scene.set_water_surface_mode('transparent')",
    "Scene.set_water_surface_height": "scene.set_water_surface_height(0.5)",
    "Scene.set_water_surface_size": "scene.set_water_surface_size(50.0)",
    "Scene.set_water_base_color": "scene.set_water_base_color(0.0, 0.3, 0.6)",
    "Scene.set_water_hue_shift": "scene.set_water_hue_shift(0.1)",
    "Scene.set_water_tint": "scene.set_water_tint(0.0, 0.5, 1.0, 0.5)",
    "Scene.set_water_alpha": "scene.set_water_alpha(0.5)",
    "Scene.set_water_wave_params": "scene.set_water_wave_params(0.1, 2.0, 1.0)",
    "Scene.set_water_flow_direction": "scene.set_water_flow_direction(1.0, 0.0)",
    "Scene.set_water_lighting_params": "scene.set_water_lighting_params(0.5, 0.5, 5.0, 0.1)",
    "Scene.set_water_preset": "scene.set_water_preset('lake')",
    "Scene.update_water_animation": "scene.update_water_animation(0.016)",
    "Scene.set_shoreline_foam_params": "scene.set_shoreline_foam_params(4.0, 0.5, 1.0)",
    "Scene.set_water_surface_debug_mode": "scene.set_water_surface_debug_mode(1)",
    "Scene.set_cloud_speed": "scene.set_cloud_speed(0.1, 0.2)",
    "Scene.set_cloud_shadow_intensity": "scene.set_cloud_shadow_intensity(0.5)",
    "Scene.set_cloud_shadow_softness": "scene.set_cloud_shadow_softness(0.5)",
    "Scene.set_cloud_noise_params": "scene.set_cloud_noise_params(2.0, 0.5)",
    "Scene.set_cloud_debug_mode": "scene.set_cloud_debug_mode(1)",
    "Scene.set_cloud_show_clouds_only": "scene.set_cloud_show_clouds_only(True)",
    "Scene.set_realtime_cloud_density": "scene.set_realtime_cloud_density(0.5)",
    "Scene.set_realtime_cloud_coverage": "scene.set_realtime_cloud_coverage(0.5)",
    "Scene.set_realtime_cloud_scale": "scene.set_realtime_cloud_scale(2.0)",
    "Scene.set_realtime_cloud_wind": "scene.set_realtime_cloud_wind(1.0, 0.0, 0.5)",
    "Scene.set_realtime_cloud_animation_preset": "scene.set_realtime_cloud_animation_preset('stormy')",
    "Scene.set_cloud_render_mode": "scene.set_cloud_render_mode('volumetric')",
    "Scene.update_realtime_cloud_animation": "scene.update_realtime_cloud_animation(0.016)",
    "Scene.set_bloom_settings": "scene.set_bloom_settings(1.0, 0.5, 0.3, 1.0)",
    "Scene.set_ssgi_settings": "scene.set_ssgi_settings(m.SSGISettings())",
    "Scene.set_ssr_settings": "scene.set_ssr_settings(m.SSRSettings())",
    "Scene.set_ssao_enabled": "scene.set_ssao_enabled(True)",
    "Scene.set_dof_camera_params": "scene.set_dof_camera_params(0.1, 10.0, 50.0)",
    "Scene.set_dof_f_stop": "scene.set_dof_f_stop(2.8)",
    "Scene.set_dof_focus_distance": "scene.set_dof_focus_distance(10.0)",
    "Scene.set_dof_focal_length": "scene.set_dof_focal_length(50.0)",
    "Scene.set_dof_bokeh_rotation": "scene.set_dof_bokeh_rotation(0.5)",
    "Scene.set_dof_transition_ranges": "scene.set_dof_transition_ranges(1.0, 2.0)",
    "Scene.set_dof_coc_bias": "scene.set_dof_coc_bias(0.1)",
    "Scene.set_dof_method": "scene.set_dof_method('separable')",
    "Scene.set_dof_debug_mode": "scene.set_dof_debug_mode(1)",
    "Scene.set_dof_show_coc": "scene.set_dof_show_coc(True)",
    "ClipmapMesh": "m.clipmap_generate_py(m.ClipmapConfig(1, 8), (0.0, 0.0), 100.0)",
    "OverlayLayer": "m.OverlayLayer.from_colormap1d(colormap)",
    # SEEDS make their colormap in the call: a GPU upload of its own.
    "OverlayLayer.from_colormap1d": "m.OverlayLayer.from_colormap1d(colormap, 0.5, 0.0, 'add', (0.0, 2.0))",
    "TerrainRenderParams": "m.TerrainRenderParams(config(overlays=[m.OverlayLayer.from_colormap1d(colormap)]))",
    "MaterialSet": "m.MaterialSet.terrain_default()",
    "MaterialSet.custom": "m.MaterialSet.custom((0.5, 0.5, 0.5), 0.0, 0.5)",
    "IBL": "m.IBL.from_hdr(str(sky), quality='low')",
    "IBL.from_hdr": "m.IBL.from_hdr(str(sky), quality='low')",
    "MaterialShading.lambert": "m.MaterialShading.lambert(0.5)",
    "MaterialShading.phong": "m.MaterialShading.phong(0.5, 0.0)",
    "MaterialShading.disney": "m.MaterialShading.disney(0.5, 0.0, 0.1, 0.1, 0.1)",
    "MaterialShading.anisotropic": "m.MaterialShading.anisotropic('CookTorranceGgx', 0.5, 0.5)",
    "SSAOSettings.ssao": "m.SSAOSettings.ssao(0.5, 1.0)",
    "SSAOSettings.gtao": "m.SSAOSettings.gtao(0.5, 1.0)",
    "VolumetricSettings.with_god_rays": "m.VolumetricSettings.with_god_rays(0.02, 0.7)",
    "VolumetricSettings.uniform_fog": "m.VolumetricSettings.uniform_fog(0.02)",
    "SunPosition": "m.sun_position(45.0, 10.0, '2024-06-21T12:00:00Z')",
    "HighlightStyle.outline": "m.HighlightStyle.outline((1.0, 0.0, 0.0, 1.0), 2.0)",
    "HighlightStyle.glow": "m.HighlightStyle.glow((1.0, 0.0, 0.0, 1.0), 0.5, 8.0)",
    "CameraState": "animation.evaluate(0.5)",
    "HeightfieldHit": "m.HeightfieldHit()",  # nothing in the module makes one
    "clipmap_generate_py": "m.clipmap_generate_py(m.ClipmapConfig(1, 8), (0.0, 0.0), 100.0)",
    "calculate_triangle_reduction_py": "m.calculate_triangle_reduction_py(1000, 100)",
    "reproject_coords": "m.proj_available() and m.reproject_coords(np.zeros((2, 2)), 'EPSG:4326', 'EPSG:3857')",
    "hybrid_render": "m.hybrid_render(8, 8, sdf)",
    "PointBuffer.create_viewer_gpu_buffer": "points.create_viewer_gpu_buffer((0.0, 0.0, 0.0), (1.0, 1.0, 1.0))",
    "SdfPrimitive": "m.SdfPrimitive.sphere((0.0, 0.0, 0.0), 1.0, 2)",
    "SdfPrimitive.sphere": "m.SdfPrimitive.sphere((0.0, 0.0, 0.0), 1.0, 2)",
    "SdfPrimitive.box": "m.SdfPrimitive.box((0.0, 0.0, 0.0), (1.0, 1.0, 1.0), 2)",
    "SdfPrimitive.cylinder": "m.SdfPrimitive.cylinder((0.0, 0.0, 0.0), 1.0, 2.0, 2)",
    "SdfPrimitive.plane": "m.SdfPrimitive.plane((0.0, 1.0, 0.0), 0.0, 2)",
    "SdfPrimitive.torus": "m.SdfPrimitive.torus((0.0, 0.0, 0.0), 1.0, 0.25, 2)",
    "SdfPrimitive.capsule": "m.SdfPrimitive.capsule((0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 0.5, 2)",
    "SdfScene.single_primitive": "m.SdfScene.single_primitive(m.SdfPrimitive.sphere((0.0, 0.0, 0.0), 1.0, 2))",
    "SdfScene.set_bounds": "sdf.set_bounds((-2.0, -2.0, -2.0), (2.0, 2.0, 2.0))",
    "SdfScene.evaluate": "sdf.evaluate((0.5, 0.0, 0.0))",
    "SdfScene.in_bounds": "sdf.in_bounds((0.5, 0.0, 0.0))",
    "SdfSceneBuilder.add_sphere": "builder.add_sphere((0.0, 0.0, 0.0), 1.0, 1)",
    "SdfSceneBuilder.add_box": "builder.add_box((0.0, 0.0, 0.0), (1.0, 1.0, 1.0), 1)",
    "SdfSceneBuilder.add_cylinder": "builder.add_cylinder((0.0, 0.0, 0.0), 1.0, 2.0, 1)",
    "SdfSceneBuilder.add_plane": "builder.add_plane((0.0, 1.0, 0.0), 0.0, 1)",
    "SdfSceneBuilder.add_torus": "builder.add_torus((0.0, 0.0, 0.0), 1.0, 0.25, 1)",
    "SdfSceneBuilder.add_capsule": "builder.add_capsule((0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 0.5, 1)",
    "SdfSceneBuilder.union": "builder.union(a, b, 1)",
    "SdfSceneBuilder.intersect": "builder.intersect(a, b, 1)",
    "SdfSceneBuilder.subtract": "builder.subtract(a, b, 1)",
    "SdfSceneBuilder.smooth_union": "builder.smooth_union(a, b, 0.2, 1)",
    "SdfSceneBuilder.smooth_intersection": "builder.smooth_intersection(a, b, 0.2, 1)",
    "SdfSceneBuilder.smooth_subtraction": "builder.smooth_subtraction(a, b, 0.2, 1)",
    "io_import_obj_py": "m.io_import_obj_py('mesh.obj')",
    "io_export_stl_py": "m.io_export_stl_py('mesh.stl', mesh)",
    "io_import_gltf_py": "m.io_import_gltf_py('box.glb')",
    "import_osm_buildings_extrude_py": "m.import_osm_buildings_extrude_py([{'coords': np.array([[0, 0], [4, 0], "
                                       "[4, 4], [0, 4]], np.float32), 'height': 3}])",
    "import_osm_buildings_from_geojson_py": "m.import_osm_buildings_from_geojson_py(json.dumps({'type': "
                                            "'FeatureCollection', 'features': [{'type': 'Feature', 'properties': "
                                            "{'height': 5}, 'geometry': {'type': 'Polygon', 'coordinates': "
                                            "[[[0, 0], [4, 0], [4, 4], [0, 4], [0, 0]]]}}]}))",
    "infer_roof_type_py": "m.infer_roof_type_py(json.dumps({'roof:shape': 'gabled'}))",
    "material_from_tags_py": "m.material_from_tags_py(json.dumps({'building:material': 'brick'}))",
    "material_from_name_py": "m.material_from_name_py('brick')",
    "parse_cityjson_py": "m.parse_cityjson_py(b'{\"type\": \"CityJSON\", \"vertices\": [], \"CityObjects\": {}}')",
    "read_laz_points_info": "m.read_laz_points_info('points.las')",
}


def fork_call(name):
    """The expression that calls `name` in the fork check: from FORK_CALLS,
    else its seed on its receiver, else a call without arguments when it
    needs none; None when there is none."""
    if name in FORK_CALLS:
        return FORK_CALLS[name]
    owner, _, member = name.rpartition(".")
    obj = getattr(getattr(_mervane, owner), member) if owner else getattr(_mervane, name)
    on_instance = owner and type(vars(getattr(_mervane, owner))[member]).__name__ == "method_descriptor"
    if on_instance and owner not in RECEIVERS:
        return None
    target = f"{RECEIVERS[owner]}.{member}" if on_instance else f"m.{name}"
    if name in SEEDS:
        return f"call_seeded({name!r}, {target})"
    try:
        parameters = list(inspect.signature(obj).parameters.values())[1 if on_instance else 0:]
    except (TypeError, ValueError):  # no text signature
        return None
    return None if any(p.default is p.empty for p in parameters) else f"{target}()"


# The parent makes its GPU objects, then forks a child for each call, which
# writes the call's outcome back: "ok", "refused" (the refusal of a GPU call
# in a process forked after GPU use) or the exception. One line per call.
FORK_CHILD = textwrap.dedent("""
    import itertools, json, os, pathlib, sys, time
    sys.path[:0] = [{py!r}, {terrain!r}, {tests!r}]
    import numpy as np
    import mervane
    from mervane import _mervane as m
    from robustness_cases import SEEDS
    from terrain_support import config
    from forked_child import run_forked

    def call_seeded(name, target):
        args, kwargs = SEEDS[name]()[0]
        return target(*args, **kwargs)

    def outcome(expression):
        try:
            eval(expression)
            return "ok"
        except RuntimeError as e:
            return "refused" if "forked" in str(e) and "'spawn'" in str(e) else f"RuntimeError: {{e}}"
        except Exception as e:
            return f"{{type(e).__name__}}: {{e}}"

    folder = sys.argv[1]  # a folder of the parent test
    os.chdir(folder)
    {setup}
    for name, expression in json.loads(sys.argv[2]).items():
        text, ending = run_forked(lambda: outcome(expression), lambda: os._exit(0))
        print(json.dumps([name, text or f"ended with status {{ending}}"]), flush=True)
""")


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
    """A public callable of the module is measured by a GPU case or named in NOT_OFFSCREEN, never both; the
    callables of the CPU cases are named under a reason of the fork check."""
    candidates = public_callables()
    measured = {name for case in CASES.values() if not case.on_cpu for name in case.covers}
    on_cpu = {name for case in CASES.values() if case.on_cpu for name in case.covers}
    unlisted = [n for n in candidates if n not in measured and n not in NOT_OFFSCREEN_NAMES]
    assert not unlisted, f"public callables in no memory case and not in NOT_OFFSCREEN: {unlisted}"
    unknown = sorted((measured | on_cpu | NOT_OFFSCREEN_NAMES) - set(candidates))
    assert not unknown, f"names in the tables that are no public callable of the module: {unknown}"
    both = sorted(measured & NOT_OFFSCREEN_NAMES)
    assert not both, f"names both measured and listed as no offscreen entry point: {both}"
    unchecked = sorted(on_cpu - set(FORK_CHECKED))
    assert not unchecked, f"names of CPU cases under no reason of the fork check: {unchecked}"


def test_every_fork_checked_callable_has_a_call():
    """Each callable under a reason of the fork check has a call there, and FORK_CALLS calls no other."""
    assert set(NOT_FORK_CHECKED) <= set(NOT_OFFSCREEN)
    missing = [name for name in FORK_CHECKED if fork_call(name) is None]
    assert not missing, f"callables of the fork check without a call (add one to FORK_CALLS): {missing}"
    stale = sorted(set(FORK_CALLS) - set(FORK_CHECKED))
    assert not stale, f"FORK_CALLS entries for callables the fork check leaves out: {stale}"


def test_filed_callables_make_no_gpu_call(tmp_path):
    """Every callable filed under a CPU, state or report reason returns in a child forked after the parent used
    the GPU, where every GPU call is refused: one that is refused there belongs in a memory case."""
    calls = {name: fork_call(name) for name in FORK_CHECKED}
    missing = [name for name, call in calls.items() if call is None]
    assert not missing, f"callables of the fork check without a call: {missing}"
    # Known GPU writers, which must be refused there, or the check proves nothing.
    controls = {"control: a uniform write": "scene.set_overlay_alpha(0.5)",
                "control: a texture upload": "m.Colormap1D.from_stops([(0.0, '#000000'), (1.0, '#ffffff')], (0.0, 1.0))"}
    calls.update(controls)
    code = FORK_CHILD.format(py=os.path.join(TESTS, "py"), terrain=os.path.join(TESTS, "terrain"), tests=TESTS,
                             setup=textwrap.dedent(FORK_PARENT).strip())
    stdout, _ = run_in_session([sys.executable, "-c", code, str(tmp_path), json.dumps(calls)], 600,
                               "the fork check timed out")
    outcomes = dict(json.loads(line) for line in stdout.splitlines())
    assert list(outcomes) == list(calls), f"calls without an outcome: {sorted(set(calls) - set(outcomes))}"
    assert [outcomes.pop(name) for name in controls] == ["refused"] * len(controls), "GPU writes not refused"
    refused = [name for name, outcome in outcomes.items() if outcome == "refused"]
    assert not refused, f"filed as making no GPU call, yet refused in a forked child: {refused}"
    # A class without a constructor and without a factory is called as it is.
    failed = {name: outcome for name, outcome in outcomes.items()
              if outcome not in ("ok", "TypeError: No constructor defined")}
    assert not failed, f"calls of the fork check that did not run: {failed}"


def window_samples(case, folder):
    """The resident set after the warm-up and after each window, or the failure of the case's child, which
    works in `folder`."""
    c = CASES[case]
    code = CHILD.format(py=os.path.join(TESTS, "py"), terrain=os.path.join(TESTS, "terrain"),
                        setup=textwrap.dedent(c.setup).strip(), warm_up=c.warm_up, window=c.window,
                        windows=c.windows)
    try:
        stdout, _ = run_in_session([sys.executable, "-c", code, str(folder)], 600,
                                   f"memory case {case} timed out")
    except (AssertionError, pytest.fail.Exception) as e:
        return e
    return json.loads(stdout.strip().splitlines()[-1])


@pytest.fixture(scope="module")
def samples(request, tmp_path_factory):
    """Resident samples of every case the session runs, measured two children at a time."""
    wanted = [item.callspec.params["case"] for item in request.session.items
              if item.originalname == "test_repeated_calls_level_off"]
    with ThreadPoolExecutor(max_workers=2) as pool:
        folders = [tmp_path_factory.mktemp("memory-case") for _ in wanted]
        return dict(zip(wanted, pool.map(window_samples, wanted, folders)))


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
