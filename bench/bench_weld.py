"""Welding and validating a triangle soup, against trimesh.

The soup is a sphere of 1M triangles (the first 1M faces of a subdivided
icosahedron) with three private vertices per triangle, as a mesh arrives from
a triangle-per-record format. Each case runs once per repeat on fresh objects
(trimesh caches its checks on the object), best of the repeats:

  weld              geometry_weld_mesh_py at a 1e-5 grid   vs trimesh merge_vertices(digits_vertex=5)
  validate soup     geometry_validate_mesh_py              vs trimesh duplicate rows (1e-6 grid), is_watertight,
                                                              nondegenerate_faces on the unmerged soup
  validate welded   the same on the welded mesh

Prints seconds and the ratio trimesh / ours (above 1: ours is faster). Aim: 3x.
Run: PYTHONPATH=<build>/python python bench/bench_weld.py [--triangles N] [--repeat R]
"""

import argparse
import time

import numpy as np
import trimesh

from mervane import _mervane as m


def best(fn, repeat):
    """Best wall time of `repeat` calls and the last result; freeing a result is not timed."""
    times, result = [], None
    for _ in range(repeat):
        del result
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def make_soup(triangles):
    sphere = trimesh.creation.icosphere(subdivisions=8)
    faces = sphere.faces[:triangles]
    soup = sphere.vertices[faces].reshape(-1, 3).astype(np.float32)
    return soup, np.arange(len(soup), dtype=np.uint32).reshape(-1, 3)


def trimesh_weld(positions, faces):
    mesh = trimesh.Trimesh(vertices=positions.astype(np.float64), faces=faces.astype(np.int64), process=False)
    mesh.merge_vertices(digits_vertex=5)
    return mesh


def trimesh_validate(positions, faces):
    mesh = trimesh.Trimesh(vertices=positions.astype(np.float64), faces=faces.astype(np.int64), process=False)
    _, inverse = trimesh.grouping.unique_rows(mesh.vertices, digits=6)
    duplicates = len(inverse) - len(np.unique(inverse))
    return mesh.is_watertight, int((~mesh.nondegenerate_faces()).sum()), duplicates


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--triangles", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    soup, faces = make_soup(args.triangles)
    print(f"soup: {len(faces):,} triangles, {len(soup):,} vertices")

    ours_weld, welded = best(
        lambda: m.geometry_weld_mesh_py(soup, faces, options={"position_epsilon": 1e-5}), args.repeat)
    ref_weld, ref_mesh = best(lambda: trimesh_weld(soup, faces), args.repeat)
    assert welded["mesh"]["vertex_count"] == len(ref_mesh.vertices), "vertex counts differ"
    w_pos = welded["mesh"]["positions"]
    w_idx = welded["mesh"]["indices"].reshape(-1, 3)
    print(f"welded: {len(w_pos):,} vertices, {len(w_idx):,} triangles")

    ours_vs, report = best(lambda: m.geometry_validate_mesh_py(soup, faces), args.repeat)
    ref_vs, ref_report = best(lambda: trimesh_validate(soup, faces), args.repeat)
    dup = sum(1 for i in report["issues"] if i["type"] == "duplicate_vertex")
    assert dup == ref_report[2], "duplicate counts differ"

    ours_vw, report_w = best(lambda: m.geometry_validate_mesh_py(w_pos, w_idx), args.repeat)
    ref_vw, ref_report_w = best(lambda: trimesh_validate(w_pos, w_idx), args.repeat)
    print(f"welded mesh: {len(report_w['issues'])} issues; trimesh: watertight {ref_report_w[0]}, "
          f"{ref_report_w[1]} degenerate, {ref_report_w[2]} duplicates")

    print(f"{'case':16} {'ours s':>8} {'trimesh s':>10} {'ratio':>7}")
    for name, ours, ref in [("weld", ours_weld, ref_weld), ("validate soup", ours_vs, ref_vs),
                            ("validate welded", ours_vw, ref_vw)]:
        print(f"{name:16} {ours:8.3f} {ref:10.3f} {ref / ours:7.2f}")


if __name__ == "__main__":
    main()
