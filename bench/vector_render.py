"""Offscreen vector rendering against matplotlib's Agg.

10k points and 1k short three-point polylines at 512x512, drawn with
weighted blended transparency and a pick map in one call
(vector_render_oit_and_pick_py), next to matplotlib's Agg drawing the same
scatter and line collection into an RGBA array. Prints both times and the
ratio native / Agg (below 1 is faster than Agg), the minimum of interleaved
runs of each. Run with the package on PYTHONPATH and MERVANE_BACKENDS=vulkan.
"""

import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.collections import LineCollection  # noqa: E402

from mervane import _mervane as m  # noqa: E402

SIZE = 512
N_POINTS = 10_000
N_LINES = 1_000


def scene(seed=3):
    rng = np.random.default_rng(seed)
    pts = rng.uniform(-0.95, 0.95, (N_POINTS, 2)).astype(np.float32)
    rgba = rng.uniform(0.0, 1.0, (N_POINTS, 4)).astype(np.float32)
    starts = rng.uniform(-0.9, 0.9, (N_LINES, 1, 2))
    lines = (starts + rng.normal(0.0, 0.03, (N_LINES, 3, 2)).cumsum(axis=1)).astype(np.float32)
    line_rgba = rng.uniform(0.0, 1.0, (N_LINES, 4)).astype(np.float32)
    return pts, rgba, lines, line_rgba


def native(pts, rgba, lines, line_rgba):
    return m.vector_render_oit_and_pick_py(
        SIZE,
        SIZE,
        points_xy=[tuple(p) for p in pts.tolist()],
        point_rgba=[tuple(c) for c in rgba.tolist()],
        point_size=[0.01] * N_POINTS,
        polylines=[[tuple(p) for p in line] for line in lines.tolist()],
        polyline_rgba=[tuple(c) for c in line_rgba.tolist()],
        stroke_width=[0.005] * N_LINES,
    )


def agg(pts, rgba, lines, line_rgba):
    fig = plt.figure(figsize=(SIZE / 100, SIZE / 100), dpi=100)
    ax = fig.add_axes((0, 0, 1, 1))
    ax.set_xlim(-1, 1)
    ax.set_ylim(-1, 1)
    ax.axis("off")
    ax.scatter(pts[:, 0], pts[:, 1], s=(0.01 * SIZE / 2 * 72 / 100) ** 2, c=rgba, marker="s", linewidths=0)
    ax.add_collection(LineCollection(lines, colors=line_rgba, linewidths=1.0))
    fig.canvas.draw()
    out = np.asarray(fig.canvas.buffer_rgba()).copy()
    plt.close(fig)
    return out


def best_pair(args, repeat=11):
    """Minimum times of native and Agg over interleaved runs, so that a
    change of machine load reaches both alike."""
    times = {native: [], agg: []}
    for _ in range(repeat):
        for fn in times:
            t = time.perf_counter()
            fn(*args)
            times[fn].append(time.perf_counter() - t)
    return min(times[native]), min(times[agg])


def main():
    args = scene()
    native(*args)  # first call makes the GPU context and pipelines
    agg(*args)
    t_native, t_agg = best_pair(args)
    print(f"{'case':34} {'native ms':>10} {'agg ms':>10} {'ratio':>7}")
    print(f"{'10k points + 1k polylines, 512^2':34} {t_native * 1e3:10.1f} {t_agg * 1e3:10.1f} {t_native / t_agg:7.2f}")


if __name__ == "__main__":
    main()
