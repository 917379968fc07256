"""Cost of terrain shadows per technique, as a ratio to the same frame with shadows off.

A 512x512 screen-mode frame of a 512x512 synthetic ridge field on lavapipe,
read back to NumPy. Each technique renders at shadow resolutions 2048 and
4096 (the moment techniques at 4096 live here rather than in the test
suite: memory and time on a software driver). Prints best-of times and the
ratio shadows-on / shadows-off. Run with the package on PYTHONPATH and
MERVANE_BACKENDS=vulkan.
"""

import os
import sys
import tempfile
from types import SimpleNamespace as Section

import numpy as np

import mervane

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "examples"))
from main_job import terrain_config, write_sky  # noqa: E402
from bench_common import best  # noqa: E402

SIZE = 512
TECHNIQUES = ["HARD", "PCF", "PCSS", "VSM", "EVSM", "MSM"]


def ridges(n=SIZE):
    x = np.linspace(0.0, 6.0 * np.pi, n, dtype=np.float32)
    return np.ascontiguousarray(np.tile(0.5 + 0.5 * np.sin(x), (n, 1)).astype(np.float32))


def main():
    heights = ridges()
    with tempfile.TemporaryDirectory() as tmp:
        sky = os.path.join(tmp, "sky.hdr")
        write_sky(sky)
        renderer = mervane.TerrainRenderer(mervane.Session())
        ibl = mervane.IBL.from_hdr(sky, quality="low")
        materials = mervane.MaterialSet.terrain_default()

        def frame(**shadows):
            config = terrain_config(SIZE, SIZE)
            config.msaa_samples = 1
            config.z_scale = 0.1
            config.shadows = Section(**{**vars(config.shadows), **shadows})
            params = mervane.TerrainRenderParams(config)
            return lambda: renderer.render_terrain_pbr_pom(materials, ibl, params, heights).to_numpy()

        off = best(frame(enabled=False), warmup=True)
        print(f"{'shadows':24} {'ms':>9} {'on/off':>8}")
        print(f"{'off':24} {off * 1e3:9.1f} {1.0:8.2f}")
        for resolution in (2048, 4096):
            for technique in TECHNIQUES:
                t = best(frame(enabled=True, technique=technique, resolution=resolution), warmup=True)
                print(f"{technique + ' ' + str(resolution):24} {t * 1e3:9.1f} {t / off:8.2f}")


if __name__ == "__main__":
    main()
