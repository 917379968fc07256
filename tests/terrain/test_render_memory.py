"""Repeated terrain renders, and Scenes built and dropped, level off in resident memory.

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

HERE = os.path.dirname(os.path.abspath(__file__))
WARM_UP = 30
WINDOW = 10
WINDOWS = 30  # 300 renders measured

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
    "scene_built_and_dropped": """
        render = lambda: mervane.Scene(32, 32)
    """,
    "terrain_renderer": """
        import pathlib
        from renderer_support import params, ridge, write_sky
        from terrain_support import Section
        renderer = mervane.TerrainRenderer(mervane.Session())
        sky = write_sky(pathlib.Path(folder) / "sky.hdr")
        materials, ibl = mervane.MaterialSet.terrain_default(), mervane.IBL.from_hdr(str(sky), quality="low")
        shadows = Section(enabled=True, technique="PCSS", resolution=512, cascades=3, max_distance=4000.0,
                          softness=1.5, intensity=0.8, slope_scale_bias=0.002, depth_bias=0.001,
                          normal_bias=0.0005, pcss_light_radius=0.5)
        frame_params = params(mervane, size=(32, 32), shadows=shadows)
        heights = ridge(32)
        render = lambda: renderer.render_terrain_pbr_pom(materials, ibl, frame_params, heights)
    """,
    "tiled_terrain": """
        spike = mervane.TerrainSpike(32, 32, grid=8)
        path = os.path.join(folder, "spike.png")
        render = lambda: spike.render_png(path)
    """,
}


def window_growth(kind):
    code = CHILD.format(here=HERE, setup=textwrap.dedent(SETUPS[kind]).strip(), warm_up=WARM_UP, window=WINDOW,
                        windows=WINDOWS)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, out.stderr
    samples = json.loads(out.stdout.strip().splitlines()[-1])
    return [b - a for a, b in zip(samples, samples[1:])]


@pytest.mark.no_sanitizer
@pytest.mark.parametrize("kind", list(SETUPS))
def test_repeated_renders_level_off(kind):
    growth = window_growth(kind)
    # Before the fix every case grew in nearly every window (the least, the
    # tiled terrain, by about 1.3 MiB a window).
    growing = [g for g in growth if g > 256 * 1024]
    assert len(growing) <= WINDOWS // 3, (
        f"resident growth per window of {WINDOW} (MiB): {[round(g / 1048576, 2) for g in growth]}")
