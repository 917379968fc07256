"""The mesh path tracer against trimesh ray casting of the same rays.

A 256x256 render of a ~5,000-triangle sphere with _pt_render_gpu_mesh (the
whole call: array copies, SAH build, GPU dispatch on the software Vulkan
driver, read-back) against trimesh's ray-triangle intersector (rtree-backed)
answering the nearest hit of the same 65,536 jittered camera rays. The GPU
kernel tests every triangle for every ray (no hierarchy traversal), so the
cost per ray-triangle test is printed too. Then the SAH and median BVH build
times per million triangles (from bench_mesh).

    MERVANE_BACKENDS=vulkan PYTHONPATH=/tmp/build-me/python .venv/bin/python bench/bench_path_tracer.py
"""

import os
import pathlib
import sys

import numpy as np
import trimesh

from mervane import _mervane as m

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "path_tracing"))
sys.path.insert(0, str(ROOT / "bench"))
import bench_mesh  # noqa: E402
import pt_reference  # noqa: E402

SIZE = 256
CAM = {"origin": (0.4, 0.3, 3.5), "look_at": (0.0, 0.0, 0.0), "fov_y": 0.9}


def main():
    os.environ.setdefault("MERVANE_BACKENDS", "vulkan")
    mesh = trimesh.creation.icosphere(subdivisions=4)  # 5,120 triangles
    vertices, faces = mesh.vertices.astype(np.float32), mesh.faces.astype(np.uint32)

    def ours():
        return m._pt_render_gpu_mesh(SIZE, SIZE, vertices, faces, CAM, 0, 0, "lambertian", 1.0, 45.0, 45.0,
                                     False, 0.0)

    origins, dirs = pt_reference.mesh_rays(CAM, SIZE, SIZE, 0)

    def theirs():
        # A fresh intersector each time, so its tree build counts like our SAH build.
        return trimesh.ray.ray_triangle.RayMeshIntersector(mesh).intersects_first(origins, dirs)

    ours()  # first call: GPU context and pipeline creation
    t_ours, t_theirs = bench_mesh.best_of(ours, 3), bench_mesh.best_of(theirs, 3)
    tests = SIZE * SIZE * len(faces)
    print(f"mesh tracer, {SIZE}x{SIZE}, {len(faces)} triangles")
    print(f"  mervane (GPU, every triangle per ray) {t_ours * 1e3:9.1f} ms   "
          f"{t_ours / tests * 1e9:.3f} ns per ray-triangle test")
    print(f"  trimesh (CPU, rtree)                  {t_theirs * 1e3:9.1f} ms")
    print(f"  speed-up trimesh / mervane            {t_theirs / t_ours:9.2f}x")
    bench_mesh.bench_bvh()


if __name__ == "__main__":
    sys.exit(main())
