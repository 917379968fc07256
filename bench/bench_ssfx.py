"""Depth pyramid plus SSAO at 1280x720 on the GPU against a NumPy pyramid.

The GPU side is the C++ program mervane_ssfx_bench of the build folder (built
with the C++ tests): it renders a floor-and-wall scene into the G-buffer and a
depth attachment, then times, frame by frame, the recording, submission and
completion of the minimum-depth pyramid build and the whole SSAO chain
(kernel, bilateral blur, temporal stage, composite). The reference is a NumPy
minimum pyramid (2x2 blocks, odd last rows and columns folded in) of the same
depth, without any AO. Prints the GPU pyramid alone, the GPU pyramid with
SSAO and the NumPy pyramid, with numpy / gpu for both GPU figures (above 1:
the GPU is faster). lavapipe runs the shaders on the CPU, so the pyramid alone
is the fair comparison; with SSAO the figure shows what the AO chain costs on it.

    .venv/bin/python bench/bench_ssfx.py [BUILD_DIR]
"""

import subprocess
import time

import numpy as np

from bench_common import bench_program

W, H = 1280, 720


def scene_depth():
    """Linear depth / 10 of the bench scene, rows top to bottom (1 where empty)."""
    u = (np.arange(W) + 0.5) / W
    v = (np.arange(H) + 0.5) / H
    rx = (u * 2 - 1)[None, :].repeat(H, 0)
    ry = (((1 - v) * 2 - 1) * H / W)[:, None].repeat(W, 1)
    with np.errstate(divide="ignore"):
        t_floor = np.where(ry < 0, -1.0 / ry, 1e9)
        t_wall = np.where(rx > 0, 1.0 / rx, 1e9)
    t = np.minimum(t_floor, t_wall)
    return np.where(t <= 10, t / 10, 1.0).astype(np.float32)


def min_pyramid(depth):
    levels = [depth]
    while max(levels[-1].shape) > 1:
        d = levels[-1]
        h, w = d.shape
        nh, nw = max(h // 2, 1), max(w // 2, 1)
        # Fold an odd last row / column into the last pair.
        if h > 1 and h % 2:
            d = np.concatenate([d[:-3], np.minimum(d[-3:-2], np.minimum(d[-2:-1], d[-1:])).repeat(2, 0)], 0)
        if w > 1 and w % 2:
            d = np.concatenate([d[:, :-3], np.minimum(d[:, -3:-2], np.minimum(d[:, -2:-1], d[:, -1:])).repeat(2, 1)],
                               1)
        if h == 1:
            d = d.repeat(2, 0)
        if w == 1:
            d = d.repeat(2, 1)
        levels.append(d.reshape(nh, 2, nw, 2).min(axis=(1, 3)))
    return levels


def main():
    exe = bench_program("mervane_ssfx_bench")
    out = subprocess.run([exe, "10"], check=True, capture_output=True, text=True).stdout
    figures = dict(line.split() for line in out.splitlines())
    pyramid_ms, gpu_ms = float(figures["pyramid_ms"]), float(figures["gpu_ms"])
    depth = scene_depth()
    best = float("inf")
    for _ in range(10):
        t0 = time.perf_counter()
        levels = min_pyramid(depth)
        best = min(best, time.perf_counter() - t0)
    assert len(levels) == 11
    numpy_ms = best * 1000
    print(f"{'case':22} {'gpu ms':>8} {'numpy ms':>9} {'numpy/gpu':>10}")
    print(f"{'pyramid':22} {pyramid_ms:8.2f} {numpy_ms:9.2f} {numpy_ms / pyramid_ms:10.2f}")
    print(f"{'pyramid + ssao chain':22} {gpu_ms:8.2f} {numpy_ms:9.2f} {numpy_ms / gpu_ms:10.2f}")


if __name__ == "__main__":
    main()
