"""Scene.render_rgba of a 512x512 height field at 800x600 against matplotlib's
plot_surface (viridis) of the same field drawn to an 800x600 RGBA array, both
timed in this run.

    PYTHONPATH=/work/build/scene/python .venv/bin/python bench/bench_scene.py
"""

import pathlib
import sys

import numpy as np

import mervane

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import bench_mesh  # noqa: E402

W, H, N = 800, 600, 512


def height_field():
    y, x = np.mgrid[0:N, 0:N].astype(np.float32) / (N - 1)
    return (0.25 * np.sin(6 * x) * np.cos(5 * y)).astype(np.float32)


def matplotlib_frame(z):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig = plt.figure(figsize=(W / 100, H / 100), dpi=100)
    ax = fig.add_subplot(projection="3d")
    y, x = np.mgrid[0:N, 0:N] / (N - 1)
    ax.plot_surface(x, y, z, cmap="viridis", rstride=1, cstride=1, linewidth=0, antialiased=False)
    fig.canvas.draw()
    out = np.asarray(fig.canvas.buffer_rgba()).copy()
    plt.close(fig)
    return out


def main():
    z = height_field()
    scene = mervane.Scene(W, H, grid=N)
    scene.set_height_from_r32f(z)
    scene.render_rgba()  # pipeline and first submission out of the timing
    img = scene.render_rgba()
    assert img.shape == (H, W, 4)
    ref = matplotlib_frame(z)
    assert ref.shape == (H, W, 4)
    t_ours = bench_mesh.best_of(scene.render_rgba)
    t_theirs = bench_mesh.best_of(lambda: matplotlib_frame(z), repeat=1)
    bench_mesh.report("Scene.render_rgba 512x512 field at 800x600 vs matplotlib plot_surface", t_ours, t_theirs)


if __name__ == "__main__":
    main()
