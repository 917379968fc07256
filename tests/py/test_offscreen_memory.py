"""Repeated terrain renders, Scenes built and dropped, screen-space GI and offscreen points level off in
resident memory.

Each case runs in a child process of its own: it warms the renderer up, then
renders in windows of equal size and reports the resident set after each
window. A frame that leaves anything behind grows most windows; the allocator
taking fresh pages for a thread now and then grows a few.
"""

import json
import os
import subprocess
import sys
import textwrap

import pytest

# The sanitizers' allocator holds freed blocks back: resident memory grows there.
pytestmark = pytest.mark.no_sanitizer

HERE = os.path.dirname(os.path.abspath(__file__))
WARM_UP = 30
WINDOW = 10
WINDOWS = 30  # 300 renders measured
# A mesh-camera frame draws the full grid twice (about 0.25 s on the software
# driver): fewer and shorter windows.
MESH_WARM_UP, MESH_WINDOW, MESH_WINDOWS = 6, 3, 12

CHILD = textwrap.dedent("""
    import json, os, sys, tempfile
    sys.path.insert(0, {here!r})
    import mervane

    def resident():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    folder = tempfile.mkdtemp()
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
    render = lambda: renderer.render_terrain_pbr_pom(materials, ibl, frame_params, heights)
"""
MESH_CAMERA = ("shadows=shadows(False), camera_mode='mesh', z_scale=0.5, cam_radius=2.0, cam_theta_deg=40.0, "
               "cam_phi_deg=30.0, clip=(0.01, 100.0), terrain_span=1.0")

SETUPS = {
    "scene_rgba": """
        scene = mervane.Scene(32, 32)
        render = scene.render_rgba
    """,
    "scene_png_with_features": """
        scene = mervane.Scene(32, 32)
        scene.enable_cloud_shadows()
        scene.enable_reflections()
        scene.enable_water_surface()
        path = os.path.join(folder, "scene.png")
        render = lambda: scene.render_png(path)
    """,
    "scene_png_with_overlays": """
        scene = mervane.Scene(32, 32)
        scene.enable_altitude_overlay()
        path = os.path.join(folder, "scene.png")
        render = lambda: scene.render_png(path)
    """,
    "scene_built_and_dropped": """
        render = lambda: mervane.Scene(32, 32)
    """,
    "terrain_renderer": TERRAIN.format(camera="shadows=shadows(True)"),
    "terrain_renderer_mesh_camera": TERRAIN.format(camera=MESH_CAMERA),
    "tiled_terrain": """
        spike = mervane.TerrainSpike(32, 32, grid=8)
        path = os.path.join(folder, "spike.png")
        render = lambda: spike.render_png(path)
    """,
    "screen_space_gi_ssgi": """
        gi = mervane.ScreenSpaceGI(48, 40)
        gi.enable_ssgi()
        render = gi.execute
    """,
    "offscreen_points": """
        from mervane import _mervane
        render = lambda: (_mervane.vector_render_oit_py(48, 40, points_xy=[(0.0, 0.0)], point_size=[0.1]),
                          _mervane.vector_render_pick_map_py(48, 40, points_xy=[(0.0, 0.0)]))
    """,
}


def window_growth(kind, warm_up, window, windows):
    code = CHILD.format(here=HERE, setup=textwrap.dedent(SETUPS[kind]).strip(), warm_up=warm_up, window=window,
                        windows=windows)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, out.stderr
    samples = json.loads(out.stdout.strip().splitlines()[-1])
    return [b - a for a, b in zip(samples, samples[1:])]


@pytest.mark.parametrize("kind", list(SETUPS))
def test_repeated_renders_level_off(kind):
    warm_up, window, windows = ((MESH_WARM_UP, MESH_WINDOW, MESH_WINDOWS) if kind.endswith("mesh_camera")
                                else (WARM_UP, WINDOW, WINDOWS))
    growth = window_growth(kind, warm_up, window, windows)
    # A window grows past 256 KiB when each frame leaves 26 KiB behind (85 KiB
    # in the mesh camera's windows).
    growing = [g for g in growth if g > 256 * 1024]
    assert len(growing) <= windows // 3, (
        f"resident growth per window of {window} (MiB): {[round(g / 1048576, 2) for g in growth]}")
