"""Polygon extrusion and polygon fill against reference libraries.

- 10k building footprints (5-12 sided, some concave) extruded one by one
  through extrude_polygon_py, and as one batch through extrude_polygon_gpu_py
  (its own device per call included), next to trimesh's
  creation.extrude_polygon on shapely polygons.
- 1k polygons filled at 512x512 with vector_render_polygons_fill_py, next to
  matplotlib's Agg drawing the same PolyCollection into an RGBA array.

Prints times and the ratio native / reference (below 1 is faster). Run with
the package on PYTHONPATH and MERVANE_BACKENDS=vulkan.
"""


import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import trimesh  # noqa: E402
from matplotlib.collections import PolyCollection  # noqa: E402
from shapely.geometry import Polygon  # noqa: E402

from mervane import _mervane as m  # noqa: E402
from bench_common import best, footprints  # noqa: E402

N_FOOTPRINTS = 10_000
N_FILL = 1_000
SIZE = 512
HEIGHT = 12.0


def row(name, native, reference):
    print(f"{name:50} {native * 1e3:10.1f} {reference * 1e3:10.1f} {native / reference:7.2f}")


def fill_agg(rings):
    fig = plt.figure(figsize=(SIZE / 100, SIZE / 100), dpi=100)
    ax = fig.add_axes((0, 0, 1, 1))
    lo = np.min([r.min(axis=0) for r in rings], axis=0)
    hi = np.max([r.max(axis=0) for r in rings], axis=0)
    ax.set_xlim(lo[0], hi[0])
    ax.set_ylim(hi[1], lo[1])
    ax.axis("off")
    ax.add_collection(PolyCollection(rings, facecolors=(0.2, 0.4, 0.8, 1.0), edgecolors="none"))
    fig.canvas.draw()
    out = np.asarray(fig.canvas.buffer_rgba()).copy()
    plt.close(fig)
    return out


def main():
    rings = footprints(N_FOOTPRINTS, dtype=np.float32)
    shapes = [Polygon(r) for r in rings]
    cpu = best(lambda: [m.extrude_polygon_py(r, HEIGHT) for r in rings])
    gpu = best(lambda: m.extrude_polygon_gpu_py(rings, HEIGHT))
    ref = best(lambda: [trimesh.creation.extrude_polygon(s, HEIGHT) for s in shapes], repeat=1)

    fill_rings = [r.astype(np.float64) for r in footprints(N_FILL, seed=9, dtype=np.float32)]
    m.vector_render_polygons_fill_py(SIZE, SIZE, fill_rings)  # first call makes the GPU context and pipeline
    fill = best(lambda: m.vector_render_polygons_fill_py(SIZE, SIZE, fill_rings))
    agg = best(lambda: fill_agg(fill_rings))

    print(f"{'case':50} {'native ms':>10} {'ref ms':>10} {'ratio':>7}")
    row(f"{N_FOOTPRINTS // 1000}k footprints, extrude_polygon_py / trimesh", cpu, ref)
    row(f"{N_FOOTPRINTS // 1000}k footprints, extrude_polygon_gpu_py / trimesh", gpu, ref)
    row(f"{N_FILL // 1000}k polygons filled at {SIZE}^2 / Agg", fill, agg)


if __name__ == "__main__":
    main()
