"""Mesh generation, Loop subdivision and BVH builds against trimesh on the same inputs.

Prints, per case, the best time of several runs for mervane (the whole Python call, dict
conversion included) and for trimesh, and the speed-up trimesh / mervane. Aim: at least 3x.
Also prints the SAH and median BVH build times per million triangles (C++ API: a small
program is compiled against libmervane_core.a of the build the package came from; set
MERVANE_BUILD_DIR to point elsewhere).

    PYTHONPATH=/tmp/build-me/python .venv/bin/python bench/bench_mesh.py
"""

import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np
import trimesh

from mervane import _mervane as m
from native_build import find_build_dir

ROOT = pathlib.Path(__file__).resolve().parent.parent


def best_of(fn, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def report(name, ours, theirs, per=None):
    """Times in ms; `per` = (our count, their count) normalises to one million of that count."""
    if per:
        ours, theirs = ours / per[0] * 1e6, theirs / per[1] * 1e6
    print(f"{name:44} {ours * 1e3:10.1f} {theirs * 1e3:10.1f} {theirs / ours:8.1f}x")


def bench_sphere():
    ours = m.geometry_generate_primitive_py("sphere", {"rings": 999, "radial_segments": 999})
    theirs = trimesh.creation.uv_sphere(count=[708, 708])
    t_ours = best_of(lambda: m.geometry_generate_primitive_py("sphere", {"rings": 999, "radial_segments": 999}))
    t_theirs = best_of(lambda: trimesh.creation.uv_sphere(count=[708, 708]), repeat=3)
    report("UV sphere, per 1M vertices", t_ours, t_theirs, (ours["vertex_count"], len(theirs.vertices)))


def trimesh_grid(n):
    """The same n x n grid with trimesh's helpers: lattice points and quads split in two."""
    xz = trimesh.util.grid_linspace([[-0.5, -0.5], [0.5, 0.5]], n)
    vertices = np.column_stack([xz[:, 0], np.zeros(len(xz)), xz[:, 1]])
    k = np.arange(n * n).reshape(n, n)[:-1, :-1].ravel()
    quads = np.column_stack([k, k + 1, k + n + 1, k + n])
    return trimesh.Trimesh(vertices, trimesh.geometry.triangulate_quads(quads), process=False)


def bench_grid():
    n = 1000
    t_ours = best_of(lambda: m.grid_generate(n, n, (1.0 / (n - 1), 1.0 / (n - 1))))
    t_theirs = best_of(lambda: trimesh_grid(n), repeat=3)
    report("grid 1000 x 1000 (1M vertices)", t_ours, t_theirs)


def bench_subdivision():
    base = trimesh.creation.uv_sphere(count=[158, 158])
    vertices = np.asarray(base.vertices, np.float32)
    faces = np.asarray(base.faces, np.uint32)
    d = {"positions": vertices, "indices": faces.reshape(-1)}
    v64, f64 = vertices.astype(np.float64), faces.astype(np.int64)
    t_ours = best_of(lambda: m.geometry_subdivide_py(d, 1))
    t_theirs = best_of(lambda: trimesh.remesh.subdivide_loop(v64, f64, iterations=1), repeat=3)
    report(f"Loop subdivision, {len(faces) // 1000}k triangles, 1 level", t_ours, t_theirs)
    t_ours = best_of(lambda: m.geometry_subdivide_py(d, 2), repeat=3)
    t_theirs = best_of(lambda: trimesh.remesh.subdivide_loop(v64, f64, iterations=2), repeat=2)
    report(f"Loop subdivision, {len(faces) // 1000}k triangles, 2 levels", t_ours, t_theirs)


BVH_PROGRAM = r"""
#include <chrono>
#include <cstdio>
#include <random>
#include "accel/bvh_median.hpp"
#include "accel/bvh_sah.hpp"
using namespace mervane;
int main(int argc, char** argv) {
  const size_t n = std::stoul(argv[1]);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0.0f, 100.0f), d(-0.3f, 0.3f);
  std::vector<Vec3f> p;
  std::vector<std::array<uint32_t, 3>> t;
  for (size_t i = 0; i < n; ++i) {
    const Vec3f c{u(rng), u(rng) * 0.1f, u(rng)};
    for (int k = 0; k < 3; ++k) p.push_back(c + Vec3f{d(rng), d(rng), d(rng)});
    t.push_back({uint32_t(3 * i), uint32_t(3 * i + 1), uint32_t(3 * i + 2)});
  }
  double best_sah = 1e30, best_median = 1e30;
  for (int r = 0; r < 3; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    auto sah = accel::build_bvh_sah_mesh(p, t, {4, 1.0f, 1.0f});
    auto t1 = std::chrono::steady_clock::now();
    auto med = accel::build_bvh_cpu(p, t);
    auto t2 = std::chrono::steady_clock::now();
    if (!sah.ok() || !med.ok()) return 1;
    best_sah = std::min(best_sah, std::chrono::duration<double, std::milli>(t1 - t0).count());
    best_median = std::min(best_median, std::chrono::duration<double, std::milli>(t2 - t1).count());
    if (r == 0) std::printf("nodes %u %u\n", sah.value().stats.node_count, med.value().stats.node_count);
  }
  std::printf("%f %f\n", best_sah, best_median);
}
"""


def bench_bvh(triangles=1_000_000):
    build = find_build_dir()
    if build is None:
        print("BVH builds: skipped (libmervane_core.a not found; set MERVANE_BUILD_DIR)")
        return
    lib = build / "libmervane_core.a"
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = pathlib.Path(tmp, "bvh.cpp"), pathlib.Path(tmp, "bvh")
        src.write_text(BVH_PROGRAM)
        subprocess.run(
            ["c++", "-O2", "-std=c++20", f"-I{ROOT / 'src'}", str(src), str(lib), "-o", str(exe)], check=True
        )
        out = subprocess.run([str(exe), str(triangles)], check=True, capture_output=True, text=True).stdout
    nodes, times = out.strip().splitlines()
    sah_ms, median_ms = (float(x) for x in times.split())
    scale = 1e6 / triangles
    print(f"BVH SAH build:    {sah_ms * scale:8.1f} ms per million triangles ({nodes.split()[1]} nodes)")
    print(f"BVH median build: {median_ms * scale:8.1f} ms per million triangles ({nodes.split()[2]} nodes)")


def main():
    print(f"{'case':44} {'mervane ms':>10} {'trimesh ms':>10} {'speed-up':>9}")
    bench_sphere()
    bench_grid()
    bench_subdivision()
    bench_bvh()


if __name__ == "__main__":
    sys.exit(main())
