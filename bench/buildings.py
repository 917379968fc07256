"""GIS building import against reference pipelines.

- 10k GeoJSON footprints (5-12 sided, some concave) through
  import_osm_buildings_from_geojson_py, next to json.loads + shapely polygons +
  trimesh's creation.extrude_polygon + util.concatenate.
- A 10k-building CityJSON document (one cube solid each, transformed
  vertices) through parse_cityjson_py, next to json.loads plus the NumPy
  transform of the vertex table (no triangulation on that side).

Prints times and the ratio native / reference (below 1 is faster). Run with
the package on PYTHONPATH.
"""

import json

import numpy as np
import trimesh
from shapely.geometry import Polygon

from mervane import _mervane as m
from bench_common import best, footprints

N = 10_000
HEIGHT = 12.0


def geojson(rings):
    features = [
        {"type": "Feature", "properties": {"height": HEIGHT},
         "geometry": {"type": "Polygon", "coordinates": [np.vstack([r, r[:1]]).round(3).tolist()]}}
        for r in rings
    ]
    return json.dumps({"type": "FeatureCollection", "features": features})


def geojson_reference(text):
    doc = json.loads(text)
    meshes = [
        trimesh.creation.extrude_polygon(Polygon(f["geometry"]["coordinates"][0]), f["properties"]["height"])
        for f in doc["features"]
    ]
    return trimesh.util.concatenate(meshes)


def cityjson(n, seed=7):
    rng = np.random.default_rng(seed)
    corners = np.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)])
    shell = [[[0, 2, 3, 1]], [[4, 5, 7, 6]], [[0, 1, 5, 4]], [[2, 6, 7, 3]], [[0, 4, 6, 2]], [[1, 3, 7, 5]]]
    vertices, objects = [], {}
    for i in range(n):
        base = len(vertices)
        origin = rng.integers(0, 5_000_000, 3) * [1, 1, 0]
        size = rng.integers(5_000, 30_000)
        vertices += (origin + corners * size).tolist()
        objects[f"B{i}"] = {
            "type": "Building",
            "attributes": {"measuredHeight": float(size) / 1000, "building": "house"},
            "geometry": [{"type": "Solid", "lod": "2", "boundaries": [[[[base + k for k in r] for r in s] for s in shell]]}],
        }
    return json.dumps({
        "type": "CityJSON", "version": "2.0",
        "transform": {"scale": [0.001, 0.001, 0.001], "translate": [85000.0, 446000.0, 0.0]},
        "metadata": {"referenceSystem": "https://www.opengis.net/def/crs/EPSG/0/7415"},
        "vertices": vertices, "CityObjects": objects,
    }).encode()


def cityjson_reference(data):
    doc = json.loads(data)
    t = doc["transform"]
    return np.asarray(doc["vertices"], np.float64) * t["scale"] + t["translate"]


def row(name, native, reference):
    print(f"{name:60} {native * 1e3:10.1f} {reference * 1e3:10.1f} {native / reference:7.2f}")


def main():
    text = geojson(footprints(N))
    data = cityjson(N)
    geo = best(lambda: m.import_osm_buildings_from_geojson_py(text))
    geo_ref = best(lambda: geojson_reference(text), repeat=1)
    city = best(lambda: m.parse_cityjson_py(data))
    city_ref = best(lambda: cityjson_reference(data))

    print(f"{'case':60} {'native ms':>10} {'ref ms':>10} {'ratio':>7}")
    row(f"{N // 1000}k GeoJSON footprints / json+shapely+trimesh", geo, geo_ref)
    row(f"{N // 1000}k-building CityJSON / json.loads+NumPy transform", city, city_ref)


if __name__ == "__main__":
    main()
