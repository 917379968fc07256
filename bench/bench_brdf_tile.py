"""Time of a 512x512 BRDF tile per model against a NumPy reference.

For each of the four models, renders the tile on the GPU (software Vulkan
here: shader compile, pipeline, draw and read-back, all rebuilt per call) and
shades the same image with the NumPy reference of tests/offscreen (analytic
sphere, same BRDF, sRGB encoding). Prints both times, the ratio GPU / NumPy
(below 1 is faster than NumPy) and the largest difference over the sphere.
"""

import os
import sys
import time

import numpy as np

os.environ.setdefault("MERVANE_BACKENDS", "vulkan")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "offscreen"))

import brdf_reference as ref  # noqa: E402
from mervane import _mervane as m  # noqa: E402

SIZE = 512


def best_of(fn, repeat):
    best, out = float("inf"), None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t0)
    return best, out


def main():
    m.render_brdf_tile("lambert", 0.5, 8, 8)  # GPU context and driver start-up, outside the timings
    print(f"{'model':8} {'gpu ms':>9} {'numpy ms':>9} {'ratio':>7} {'max diff':>9}")
    for model in ref.MODELS:
        gpu_s, tile = best_of(lambda: m.render_brdf_tile(model, 0.5, SIZE, SIZE), 5)
        np_s, (hit, nov, expected) = best_of(lambda: ref.reference_tile(model, SIZE, SIZE, roughness=0.5), 5)
        inside = hit & (nov > 0.3)
        diff = int(np.abs(tile[..., :3].astype(int) - expected)[inside].max())
        print(f"{model:8} {gpu_s * 1e3:9.1f} {np_s * 1e3:9.1f} {gpu_s / np_s:7.2f} {diff:9d}")


if __name__ == "__main__":
    main()
