"""TerrainSpike.render_png of a 512x512 frame at grid 128 and 1024 on lavapipe, against
matplotlib's LightSource.shade of the same synthetic relief written as a PNG with Pillow.

The relief is the shader's own: sin(1.3 x) / 4 + cos(1.1 z) / 4 over [-1.5, 1.5]^2, sampled
grid x grid for the reference. Prints best-of times and the ratios native / reference (below 1
is faster). Run with the package on PYTHONPATH and MERVANE_BACKENDS=vulkan.
"""

import os
import tempfile

import numpy as np
from matplotlib import colormaps
from matplotlib.colors import LightSource
from PIL import Image

import mervane
from bench_common import best

SIZE = 512


def relief(grid):
    x = np.linspace(-1.5, 1.5, grid, dtype=np.float32)
    xx, zz = np.meshgrid(x, x)
    return np.sin(1.3 * xx) * 0.25 + np.cos(1.1 * zz) * 0.25


def reference(grid, path):
    heights = relief(grid)
    light = LightSource(azdeg=315.0, altdeg=45.0)

    def run():
        rgb = light.shade(heights, cmap=colormaps["viridis"], blend_mode="soft", vert_exag=1.0)
        img = Image.fromarray((rgb * 255).astype(np.uint8), "RGBA").resize((SIZE, SIZE))
        img.save(path)

    return best(run, warmup=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "frame.png")
        for grid in (128, 1024):
            spike = mervane.TerrainSpike(SIZE, SIZE, grid=grid)
            native = best(lambda: spike.render_png(out), warmup=True)
            ref = reference(grid, out)
            print(f"grid {grid:5d}: render_png {native * 1e3:8.1f} ms, LightSource.shade + Pillow "
                  f"{ref * 1e3:8.1f} ms, ratio {native / ref:5.2f}")


if __name__ == "__main__":
    main()
