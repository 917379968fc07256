"""Child process of the CityJSON and GeoJSON mutation test: feeds mutated copies of valid documents to
parse_cityjson_py and import_osm_buildings_from_geojson_py for a few seconds. Every call must end in the
reader's ValueError or a result; a crash, a hang or a runaway allocation ends this process instead. Prints the
number of documents read."""

import json
import re
import sys
import time

import numpy as np

from cityjson_docs import building, cube, doc, solid, surfaces
from mutation_support import cut, flip_bits, splice, limit_address_space

from mervane import _mervane as m

MEMORY_LIMIT = 2 << 30
NUMBER = re.compile(rb"-?\d+(\.\d+)?([eE][-+]?\d+)?")
NUMBERS = [b"0", b"-1", b"3", b"4294967295", b"4294967296", b"18446744073709551615", b"18446744073709551616",
           b"1e308", b"1e999", b"-0", b"2.5", b"9007199254740993"]
TOKENS = [b"[", b"]", b"{", b"}", b",", b":", b'"', b"null", b"true", b"[[[[", b"\xff", b"\\u0000", b'"x"']


def seeds():
    v, shell = cube(3.0)
    v2, shell2 = cube(1.0, x0=5.0)
    city = doc(
        {
            "B1": building([solid(shell), surfaces([[[0, 1, 2]]], lod="1.2")],
                           {"measuredHeight": 3, "h_min": 0.5, "roof:shape": "gabled", "building:colour": "#a0b0c0"}),
            "B2": building([surfaces([[[i + 8 for i in r] for r in s] for s in shell2], type="CompositeSurface")],
                           {"building": "church", "religion": "christian", "denomination": "orthodox"},
                           type="BuildingPart"),
            "R": {"type": "Road", "geometry": [{"type": "MultiSurface", "boundaries": [[[0, 1, 2]]]}]},
        },
        v + v2,
        transform={"scale": [0.5, 0.5, 0.5], "translate": [10, 20, 0]},
        metadata={"referenceSystem": "urn:ogc:def:crs:EPSG::7415", "geographicalExtent": [0, 0, 0, 9, 9, 9]},
    )
    ring = [[0, 0], [6, 0], [6, 2], [2, 2], [2, 5], [0, 5], [0, 0]]
    geo = json.dumps({"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {"height": "12.5"}, "geometry": {"type": "Polygon", "coordinates": [ring]}},
        {"type": "Feature", "properties": {"height": 4},
         "geometry": {"type": "MultiPolygon", "coordinates": [[ring], [[[10, 0], [12, 0], [12, 2]]]]}},
        {"type": "Feature", "geometry": {"type": "Point", "coordinates": [1, 2]}},
    ]}).encode()
    return [("city", city), ("geo", geo)]


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.integers(1, 4)):
        kind = rng.integers(6)
        if kind == 0:
            data = bytearray(cut(data, rng))
        elif kind == 1 and data:
            data = bytearray(flip_bits(data, rng))
        elif kind == 2 and data:
            data = bytearray(splice(data, rng))
        elif kind == 3:  # a number rewritten (indices, counts, heights)
            found = list(NUMBER.finditer(bytes(data)))
            if found:
                f = found[rng.integers(len(found))]
                data[f.start():f.end()] = NUMBERS[rng.integers(len(NUMBERS))]
        elif kind == 4 and data:  # a structural token inserted
            i = rng.integers(len(data) + 1)
            data[i:i] = TOKENS[rng.integers(len(TOKENS))]
        elif kind == 5 and data:  # a piece repeated (longer arrays, deeper nesting)
            a = rng.integers(len(data))
            b = min(len(data), a + rng.integers(1, 64))
            data[a:a] = data[a:b] * int(rng.integers(1, 8))
    return bytes(data)


def main():
    seconds = float(sys.argv[2])
    limit_address_space(MEMORY_LIMIT)
    rng = np.random.default_rng(20261214)
    docs = seeds()
    m.parse_cityjson_py(docs[0][1])  # the seeds themselves read
    m.import_osm_buildings_from_geojson_py(docs[1][1].decode())
    runs = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        kind, data = docs[rng.integers(len(docs))]
        data = mutate(data, rng)
        try:
            if kind == "city":
                m.parse_cityjson_py(data)
            else:
                try:
                    text = data.decode()
                except UnicodeDecodeError:
                    text = data.decode("latin-1")
                m.import_osm_buildings_from_geojson_py(text)
        except ValueError:
            pass
        runs += 1
    print(runs)


if __name__ == "__main__":
    main()
