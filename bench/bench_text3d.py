"""Extruded 3-D text: Scene.add_text_mesh of a 200-character text against what
a user would otherwise do, matplotlib's TextPath polygons (holes assigned by
even-odd containment) extruded with trimesh.creation.extrude_polygon.

Prints the two times and their ratio, measured in the same run."""

import numpy as np
import shapely
import trimesh
from matplotlib.font_manager import FontProperties
from matplotlib.textpath import TextPath

import mervane
from bench_common import best

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
TEXT = ("The quick brown fox jumps over the lazy dog. 0123456789 " * 4)[:200]
SIZE, DEPTH = 32.0, 0.2


def reference():
    path = TextPath((0, 0), TEXT, size=SIZE, prop=FontProperties(fname=FONT))
    rings = [shapely.Polygon(p) for p in path.to_polygons() if len(p) >= 3]
    rings = [r for r in rings if r.area > 0]
    points = [r.representative_point() for r in rings]
    depth = [sum(1 for j, o in enumerate(rings) if j != i and o.contains(points[i])) for i in range(len(rings))]
    meshes = []
    for i, ring in enumerate(rings):
        if depth[i] % 2:
            continue
        holes = [rings[j].exterior for j in range(len(rings))
                 if depth[j] == depth[i] + 1 and ring.contains(points[j])]
        poly = shapely.Polygon(ring.exterior, holes).buffer(0)
        for part in getattr(poly, "geoms", [poly]):
            meshes.append(trimesh.creation.extrude_polygon(part, DEPTH))
    return trimesh.util.concatenate(meshes)


def main():
    font = open(FONT, "rb").read()
    scene = mervane.Scene(64, 64, grid=8)

    def ours():
        scene.clear_text_meshes()
        scene.add_text_mesh(TEXT, font, size_px=SIZE, depth=DEPTH)

    t_ours = best(ours, repeat=5, warmup=True)
    t_ref = best(reference, repeat=3, warmup=True)
    n, v, i = scene.get_text_mesh_stats()
    ref = reference()
    print(f"add_text_mesh ({len(TEXT)} chars, {v} vertices, {i // 3} triangles): {t_ours * 1e3:.1f} ms")
    print(f"TextPath + extrude_polygon ({len(ref.vertices)} vertices, {len(ref.faces)} triangles): "
          f"{t_ref * 1e3:.1f} ms")
    print(f"ratio reference / add_text_mesh: {t_ref / t_ours:.2f}x")


if __name__ == "__main__":
    main()
