"""Mesh file I/O against trimesh (and numpy-stl for STL) on the same 1M-triangle mesh, in one run.

1. OBJ write: io_export_obj_py of positions, normals and uvs against trimesh's OBJ export with
   normals and texture coordinates, both ending in a file.
2. OBJ read: io_import_obj_py against trimesh.load of the same file (our export).
3. STL write: io_export_stl_py against trimesh's binary STL export and numpy-stl (facets built
   from the same arrays, normals computed, saved).
4. glTF read: io_import_gltf_py against trimesh.load of the same .glb (written by trimesh).

Prints the best time of several runs (the whole Python call, dict conversion included) for
each side and the speed-up theirs / ours. Aim: at least 3x.

    PYTHONPATH=/tmp/build-me/python .venv/bin/python bench/mesh_io.py
"""

import os
import tempfile

# Idle BLAS worker threads would spin beside both sides of every case.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import trimesh  # noqa: E402
from stl import mesh as numpy_stl  # noqa: E402

from bench_mesh import best_of  # noqa: E402

from mervane import _mervane as m  # noqa: E402


def report(name, ours, theirs):
    print(f"{name:52} {ours * 1e3:9.1f} ms {theirs * 1e3:9.1f} ms {theirs / ours:7.1f}x")


def test_mesh(n=708):
    """An n x n grid of slightly jittered points: 2 (n - 1)^2 triangles (about 1M for n = 708)."""
    rng = np.random.default_rng(7)
    u, v = np.meshgrid(np.linspace(0, 1, n), np.linspace(0, 1, n))
    positions = np.column_stack([u.ravel(), rng.normal(0, 0.01, n * n), v.ravel()]).astype(np.float32)
    k = np.arange(n * n).reshape(n, n)[:-1, :-1].ravel()
    faces = np.column_stack([k, k + n, k + 1, k + 1, k + n, k + n + 1]).reshape(-1, 3).astype(np.uint32)
    tm = trimesh.Trimesh(positions, faces, process=False)
    normals = tm.vertex_normals.astype(np.float32)
    uvs = np.column_stack([u.ravel(), v.ravel()]).astype(np.float32)
    tm.visual = trimesh.visual.TextureVisuals(uv=uvs)
    d = {"positions": positions, "normals": normals, "uvs": uvs, "indices": faces.reshape(-1)}
    return d, tm


def main():
    d, tm = test_mesh()
    tri = len(d["indices"]) // 3
    print(f"{tri} triangles, {len(d['positions'])} vertices")
    print(f"{'case':52} {'mervane':>12} {'reference':>12} {'speed-up':>8}")
    with tempfile.TemporaryDirectory() as tmp:
        ours_obj, theirs_obj = os.path.join(tmp, "ours.obj"), os.path.join(tmp, "theirs.obj")

        def trimesh_obj_write():
            text = trimesh.exchange.obj.export_obj(tm, include_normals=True, include_texture=True, write_texture=False)
            with open(theirs_obj, "w") as f:
                f.write(text)

        report("OBJ write (normals, uvs) vs trimesh", best_of(lambda: m.io_export_obj_py(ours_obj, d)),
               best_of(trimesh_obj_write, 2))
        check = m.io_import_obj_py(ours_obj)["mesh"]
        assert check["triangle_count"] == tri
        report("OBJ read vs trimesh.load", best_of(lambda: m.io_import_obj_py(ours_obj)),
               best_of(lambda: trimesh.load(ours_obj, process=False), 2))

        ours_stl = os.path.join(tmp, "ours.stl")
        theirs_stl = os.path.join(tmp, "theirs.stl")
        faces = d["indices"].reshape(-1, 3)

        def numpy_stl_write():
            s = numpy_stl.Mesh(np.zeros(tri, dtype=numpy_stl.Mesh.dtype))
            s.vectors[:] = d["positions"][faces]
            s.update_normals()
            s.save(theirs_stl)

        t_ours = best_of(lambda: m.io_export_stl_py(ours_stl, d))
        report("STL write vs trimesh", t_ours, best_of(lambda: tm.export(theirs_stl, file_type="stl")))
        report("STL write vs numpy-stl", t_ours, best_of(numpy_stl_write))

        glb = os.path.join(tmp, "t.glb")
        tm.export(glb)
        assert m.io_import_gltf_py(glb)["triangle_count"] == tri
        report("glTF read (.glb) vs trimesh.load", best_of(lambda: m.io_import_gltf_py(glb)),
               best_of(lambda: trimesh.load(glb, process=False)))


if __name__ == "__main__":
    main()
