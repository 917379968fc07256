"""Slope/aspect and contour extraction on a 2048x2048 grid against NumPy and contourpy.

Prints each operation's time next to its reference measured in the same run and
the ratio mervane / reference (below 1 is faster than the reference).
"""


import contourpy
import numpy as np

import mervane
from bench_common import best

N = 2048


def numpy_slope_aspect(z):
    gy, gx = np.gradient(z, 1.0, 1.0)
    slope = np.degrees(np.arctan(np.hypot(gx, gy)))
    aspect = np.degrees(np.arctan2(-gy, -gx) + np.pi / 2) % 360.0
    return slope, aspect


def main():
    r, c = np.mgrid[0:N, 0:N].astype(np.float32)
    z = (np.sin(c * 0.013) * np.cos(r * 0.011) * 100.0).astype(np.float32)
    flat = np.ascontiguousarray(z.ravel())
    spike = mervane.TerrainSpike(64, 64)
    levels = [-50.0, 0.0, 50.0]
    gen = contourpy.contour_generator(z=z, name="serial", line_type="Separate")

    cases = [
        ("slope_aspect_compute", lambda: spike.slope_aspect_compute(flat, N, N), lambda: numpy_slope_aspect(z)),
        ("contour_extract", lambda: spike.contour_extract(flat, N, N, levels=levels),
         lambda: [gen.lines(level) for level in levels]),
    ]
    print(f"{'case':22} {'mervane ms':>11} {'reference ms':>13} {'ratio':>7}")
    for name, ours, ref in cases:
        a, b = best(ours), best(ref)
        print(f"{name:22} {a * 1e3:11.1f} {b * 1e3:13.1f} {a / b:7.2f}")


if __name__ == "__main__":
    main()
