"""CityJSON documents built for the tests."""

import json


def doc(objects=None, vertices=None, **root):
    d = {"type": "CityJSON", "version": "2.0", "vertices": vertices if vertices is not None else [], "CityObjects": objects or {}}
    d.update(root)
    return json.dumps(d).encode()


def cube(size=1.0, x0=0.0):
    """Vertices and the exterior shell (outward, counter-clockwise seen from outside) of an axis-aligned cube."""
    v = [[x0 + size * x, size * y, size * z] for z in (0, 1) for y in (0, 1) for x in (0, 1)]
    shell = [[[0, 2, 3, 1]], [[4, 5, 7, 6]], [[0, 1, 5, 4]], [[2, 6, 7, 3]], [[0, 4, 6, 2]], [[1, 3, 7, 5]]]
    return v, shell


def building(geometry, attributes=None, type="Building"):
    o = {"type": type, "geometry": geometry}
    if attributes is not None:
        o["attributes"] = attributes
    return o


def solid(shell, lod="2"):
    return {"type": "Solid", "lod": lod, "boundaries": [shell]}


def surfaces(surfs, lod="2", type="MultiSurface"):
    return {"type": type, "lod": lod, "boundaries": surfs}
