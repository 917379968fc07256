"""Time of a 512x512 BRDF tile per model: first call against later calls, and
the GPU against a NumPy reference.

The first tile of the process compiles the tile shader and builds its
pipeline (software Vulkan here); the device's pipeline cache keeps them, and
all four models share that pipeline, so later calls (of any model) only
upload uniforms, draw and read back. The software driver also specialises the
shader for each new set of uniform values (kept in Mesa's on-disk shader
cache), so the first call of every model is somewhat slower than its later
ones.

For each model the script prints the time of its first call, the best of its
later calls and their ratio first / later, then the same image shaded by the
NumPy reference of tests/offscreen (analytic sphere, same BRDF, sRGB
encoding), the ratio NumPy / GPU (above 1 is faster than NumPy) and the
largest difference over the sphere. Aims: first / later >= 3 for the first
model, NumPy / GPU >= 3 for every model.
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


def timed(fn):
    t0 = time.perf_counter()
    out = fn()
    return time.perf_counter() - t0, out


def main():
    m.render_debug_pattern_frame(8, 8)  # GPU context and driver start-up, outside the timings
    print(f"{'model':8} {'first ms':>9} {'later ms':>9} {'first/later':>12} {'numpy ms':>9} {'numpy/gpu':>10} "
          f"{'max diff':>9}")
    for model in ref.MODELS:
        tile_once = lambda: m.render_brdf_tile(model, 0.5, SIZE, SIZE)  # noqa: E731
        first_s, _ = timed(tile_once)
        gpu_s, tile = best_of(tile_once, 5)
        np_s, (hit, nov, expected) = best_of(lambda: ref.reference_tile(model, SIZE, SIZE, roughness=0.5), 5)
        inside = hit & (nov > 0.3)
        diff = int(np.abs(tile[..., :3].astype(int) - expected)[inside].max())
        print(f"{model:8} {first_s * 1e3:9.1f} {gpu_s * 1e3:9.1f} {first_s / gpu_s:12.2f} {np_s * 1e3:9.1f} "
              f"{np_s / gpu_s:10.2f} {diff:9d}")


if __name__ == "__main__":
    main()
