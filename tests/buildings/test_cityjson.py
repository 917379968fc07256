"""CityJSON reading: pinned order of checks, building choice and precedence, LOD ranking, transform,
fan triangulation with area-weighted normals, and metadata."""

import gc
import json

import numpy as np
import pytest
from cityjson_docs import building, cube, doc, solid, surfaces

from mervane import _mervane as m

TRI = [[0, 0, 0], [1, 0, 0], [0, 1, 0]]


def parse(data):
    return m.parse_cityjson_py(data)


def err(text):
    return "^" + "CityJSON error: " + text.replace("(", r"\(").replace(")", r"\)") + "$"


def test_minimal_document_defaults():
    r = parse(json.dumps({"type": "CityJSON", "vertices": [], "CityObjects": {}}).encode())
    assert list(r) == ["metadata", "buildings", "building_count"]
    assert r["buildings"] == [] and r["building_count"] == 0
    assert r["metadata"] == {"version": "1.0", "crs_epsg": None, "scale": (1.0, 1.0, 1.0), "translate": (0.0, 0.0, 0.0)}
    assert list(r["metadata"]) == ["version", "crs_epsg", "scale", "translate"]


@pytest.mark.parametrize("data", [b"", b"{} x", b'{"type": "CityJSON"', b"\xff", b'{"type": "City\xffJSON"}', b"[" * 600,
                                  b'{"type": "CityJSON", "vertices": [[1e999, 0, 0]]}'])
def test_parse_errors(data):
    with pytest.raises(ValueError, match=r"^CityJSON error: JSON parse error: (.*line \d+, column \d+|nesting too deep)"):
        parse(data)


@pytest.mark.parametrize(
    "data, text",
    [
        (b'{"type": "cityjson", "vertices": 5}', "Not a CityJSON file (missing type: CityJSON)"),
        (b'{"vertices": 5}', "Not a CityJSON file (missing type: CityJSON)"),
        (b"[]", "Not a CityJSON file (missing type: CityJSON)"),
        (b'{"type": "CityJSON "}', "Not a CityJSON file (missing type: CityJSON)"),
        (b'{"type": "CityJSON"}', "Missing 'vertices' array"),
        (b'{"type": "CityJSON", "vertices": {}, "CityObjects": {}}', "Missing 'vertices' array"),
        (b'{"type": "CityJSON", "vertices": [[0,0,0], 5, [0]]}', "Vertex 1 is not an array"),
        (b'{"type": "CityJSON", "vertices": [[0, 0]]}', "Vertex 0 has fewer than 3 components"),
        (b'{"type": "CityJSON", "vertices": [[0, 0, "1"]]}', "Vertex 0 Z is not a number"),
        (b'{"type": "CityJSON", "vertices": [["a", null, "1"]]}', "Vertex 0 X is not a number"),
        (b'{"type": "CityJSON", "vertices": [[0, null, "1"]]}', "Vertex 0 Y is not a number"),
        (b'{"type": "CityJSON", "vertices": []}', "Missing 'CityObjects' object"),
        (b'{"type": "CityJSON", "vertices": [], "CityObjects": []}', "Missing 'CityObjects' object"),
    ],
)
def test_document_checks_in_order(data, text):
    with pytest.raises(ValueError, match=err(text)):
        parse(data)


@pytest.mark.parametrize(
    "geometry, text",
    [
        ({"type": "Solid", "lod": "2"}, "Geometry missing 'boundaries'"),
        ({"type": "MultiSolid", "lod": "2"}, "Geometry missing 'boundaries'"),
        (surfaces({}, type="CompositeSurface"), "MultiSurface boundaries not an array"),
        (surfaces(5), "MultiSurface boundaries not an array"),
        ({"type": "Solid", "boundaries": "x"}, "Solid boundaries not an array"),
        (surfaces([5]), "Surface is not an array"),
        (surfaces([[5]]), "Ring is not an array"),
        (surfaces([[[0, 1, -1]]]), "Vertex index is not a number"),
        (surfaces([[[0, 1, 2.0]]]), "Vertex index is not a number"),
        (surfaces([[[0, 1, "2"]]]), "Vertex index is not a number"),
        (surfaces([[[0, 1, 18446744073709551616]]]), "Vertex index is not a number"),
        (surfaces([[[0, 1, 2]], [[0, 1, 3]]]), "Vertex index 3 out of bounds"),
        (surfaces([[[0, 1, 18446744073709551615]]]), "Vertex index 18446744073709551615 out of bounds"),
    ],
)
def test_geometry_failures(geometry, text):
    with pytest.raises(ValueError, match=err(text)):
        parse(doc({"B": building([geometry])}, TRI))


@pytest.mark.parametrize("data", ["{}", 5, bytearray(b"{}"), memoryview(b"{}"), None])
def test_data_must_be_bytes(data):
    with pytest.raises(TypeError, match="^argument 'data': "):
        parse(data)


def test_bytes_subclass_is_accepted():
    class B(bytes):
        pass

    assert parse(B(doc()))["building_count"] == 0


def test_buildings_come_in_byte_order_of_ids_and_other_objects_are_unread():
    geometry = [surfaces([[[0, 1, 2]]])]
    objects = {
        "B2": building(geometry),
        "B10": building(geometry, type="BuildingPart"),
        "road": {"type": "Road", "geometry": [surfaces([[["bad"]]])]},
        "b0": building([{"type": "MultiSolid"}], type="building"),
        "B3": building(geometry, type="Bridge"),
        "\u00e9": building(geometry, type="BuildingInstallation"),
    }
    r = parse(doc(objects, TRI))
    assert [b["id"] for b in r["buildings"]] == ["B10", "B2", "\u00e9"]
    assert r["building_count"] == 3


@pytest.mark.parametrize(
    "geometry",
    [
        None,
        [],
        [{"type": "MultiSolid", "lod": "3", "boundaries": []}, solid([[[0, 1, 2]]], lod="1")],
        [surfaces([[[0, 1]], []])],
        [{"type": "Solid", "boundaries": []}],
        [{"type": "Solid", "boundaries": [5]}],
        "x",
    ],
)
def test_objects_without_usable_geometry_yield_no_building(geometry):
    o = {"type": "Building"}
    if geometry is not None:
        o["geometry"] = geometry
    assert parse(doc({"B": o}, TRI))["building_count"] == 0


@pytest.mark.parametrize(
    "attributes, height, ground",
    [
        ({"h_dak": 12.5, "measuredHeight": 10}, 10.0, None),
        ({"height": "12"}, None, None),
        ({"h_min": 1.5, "groundHeight": 0.5}, None, 1.5),
        ({"h_maaiveld": 2, "groundHeight": 0.5}, None, 2.0),
        ({"h_dak": 7, "h_max": 8}, 8.0, None),
        ({"h_max": 8, "height": 9.25}, 9.25, None),
        ({"height": 0.1}, float(np.float32(0.1)), None),
        ({"height": None, "h_dak": True}, None, None),
        (5, None, None),
    ],
)
def test_height_precedence(attributes, height, ground):
    b = parse(doc({"B": building([surfaces([[[0, 1, 2]]])], attributes)}, TRI))["buildings"][0]
    assert (b["height"], b["ground_height"]) == (height, ground)


@pytest.mark.parametrize(
    "lods, chosen, rank",
    [
        (["1.2", "2.2"], 1, 2),
        (["2.2", "2.0"], 1, 2),
        (["2", 2], 0, 2),
        ([2, "1"], 1, 1),
        (["3"], 0, 3),
        (["0", None], 1, 1),
        (["9", "x", ""], 0, 9),
        ([None, "0"], 0, 1),
    ],
)
def test_lod_ranking(lods, chosen, rank):
    """Each geometry is a triangle of its own size; the chosen one shows in the positions."""
    vertices = [[0, 0, 0]] + [p for k in range(len(lods)) for p in ([k + 1, 0, 0], [0, k + 1, 0])]
    geometry = []
    for k, lod in enumerate(lods):
        g = {"type": "MultiSurface", "boundaries": [[[0, 2 * k + 1, 2 * k + 2]]]}
        if lod is not None:
            g["lod"] = lod
        geometry.append(g)
    b = parse(doc({"B": building(geometry)}, vertices))["buildings"][0]
    assert b["lod"] == rank
    assert b["positions"][3] == chosen + 1


def test_transform_and_single_precision_positions():
    transform = {"scale": [0.001, 0.001, 0.001], "translate": [100000.0, 400000.0, 0.0]}
    vertices = [[1000, 2000, 3000], [1001, 2000, 3000], [1000, 2001, 3000]]
    r = parse(doc({"B": building([surfaces([[[0, 1, 2]]])])}, vertices, transform=transform))
    assert r["metadata"]["scale"] == (0.001, 0.001, 0.001)
    assert r["metadata"]["translate"] == (100000.0, 400000.0, 0.0)
    p = r["buildings"][0]["positions"]
    assert p[:3] == [100001.0, 400002.0, 3.0]
    expected = (np.array(vertices, float) * 0.001 + [100000.0, 400000.0, 0.0]).astype(np.float32).ravel()
    assert p == expected.tolist()


@pytest.mark.parametrize("gc_enabled", [True, False])
def test_many_distinct_coordinates_and_the_collectors_state(gc_enabled):
    """Thousands of distinct floats (equal values may share one object) and the collector left as it was."""
    rng = np.random.default_rng(4)
    vertices = rng.integers(-10**6, 10**6, (3000, 3)).tolist()
    objects = {f"B{i:04d}": building([surfaces([[[3 * i, 3 * i + 1, 3 * i + 2]]])]) for i in range(1000)}
    transform = {"scale": [0.01, 0.02, 0.001], "translate": [5.5, -7.25, 100.0]}
    (gc.enable if gc_enabled else gc.disable)()
    try:
        r = parse(doc(objects, vertices, transform=transform))
        assert gc.isenabled() == gc_enabled
    finally:
        gc.enable()
    got = np.array([b["positions"] for b in r["buildings"]]).reshape(-1, 3)
    want = (np.array(vertices, float) * [0.01, 0.02, 0.001] + [5.5, -7.25, 100.0]).astype(np.float32)
    np.testing.assert_array_equal(got, want)
    for b in r["buildings"]:
        p = np.array(b["positions"], np.float32).reshape(3, 3)
        n = np.cross(p[1] - p[0], p[2] - p[0])
        length = np.sqrt(np.float32((n * n).sum()))
        expected = n / length if length > 1e-6 else np.array([0, 0, 1], np.float32)
        np.testing.assert_allclose(np.array(b["normals"]).reshape(3, 3), np.tile(expected, (3, 1)), atol=1e-6)


@pytest.mark.parametrize(
    "transform, scale, translate",
    [
        ({"scale": [2]}, (2.0, 1.0, 1.0), (0.0, 0.0, 0.0)),
        ({"scale": "2"}, (1.0, 1.0, 1.0), (0.0, 0.0, 0.0)),
        ({"translate": [1, None, 3, 4]}, (1.0, 1.0, 1.0), (1.0, 0.0, 3.0)),
        ({"scale": [1, -5, 0.5], "translate": [-1, 18446744073709551615, 1e300]}, (1.0, -5.0, 0.5),
         (-1.0, 1.8446744073709552e19, 1e300)),
        ([1, 2], (1.0, 1.0, 1.0), (0.0, 0.0, 0.0)),
    ],
)
def test_transform_reading(transform, scale, translate):
    md = parse(doc(transform=transform))["metadata"]
    assert (md["scale"], md["translate"]) == (scale, translate)


def test_fan_triangulation_and_normals():
    """A quad gives the fan (0,1,2), (0,2,3); counter-clockwise seen from above gives +Z normals, clockwise -Z;
    holes are ignored, and a repeated closing index only adds a degenerate triangle."""
    v = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0.2, 0.2, 0], [0.4, 0.2, 0], [0.4, 0.4, 0]]
    ccw = [[0, 1, 2, 3], [4, 5, 6], "malformed hole"]
    cw = [[3, 2, 1, 0]]
    closed = [[0, 1, 2, 3, 0]]
    b = parse(doc({"B": building([surfaces([ccw, cw, closed])])}, v))["buildings"][0]
    assert b["indices"] == [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11, 8, 11, 12]
    assert b["vertex_count"] == 13 and b["triangle_count"] == 7
    n = np.array(b["normals"]).reshape(-1, 3)
    assert np.array_equal(n[:4], [[0, 0, 1]] * 4)
    assert np.array_equal(n[4:8], [[0, 0, -1]] * 4)
    assert np.array_equal(n[8:12], [[0, 0, 1]] * 4)
    assert np.array_equal(n[12], [0, 0, 1])  # the repeated point, only in the degenerate triangle


def test_normals_are_area_weighted_per_surface():
    """A bent quad: each fan vertex averages its triangles' face vectors weighted by area."""
    v = [[0, 0, 0], [2, 0, 0], [2, 1, 0], [0, 1, 1]]
    b = parse(doc({"B": building([surfaces([[[0, 1, 2, 3]]])])}, v))["buildings"][0]
    p = np.array(v, np.float32)
    f1 = np.cross(p[1] - p[0], p[2] - p[0])
    f2 = np.cross(p[2] - p[0], p[3] - p[0])
    sums = [f1 + f2, f1, f1 + f2, f2]
    want = [s / np.linalg.norm(s) for s in sums]
    assert np.allclose(np.array(b["normals"]).reshape(-1, 3), want, atol=1e-6)


def test_cube_solid_is_closed_and_faces_outward():
    v, shell = cube(2.0)
    b = parse(doc({"B": building([solid(shell), surfaces([[[0, 1, 2]]], lod="1")])}, v))["buildings"][0]
    assert (b["vertex_count"], b["triangle_count"], b["lod"]) == (24, 12, 2)
    p = np.array(b["positions"]).reshape(-1, 3)
    n = np.array(b["normals"]).reshape(-1, 3)
    centre = p.mean(axis=0)
    assert np.all(np.einsum("ij,ij->i", n, p - centre) > 0)
    assert isinstance(b["positions"], list) and isinstance(b["indices"], list) and isinstance(b["normals"], list)


def test_building_dict_form():
    attrs = {"roof:shape": "hipped", "building:material": "glass", "measuredHeight": 20}
    b = parse(doc({"B": building([surfaces([[[0, 1, 2]]])], attrs)}, TRI))["buildings"][0]
    assert list(b) == ["id", "vertex_count", "triangle_count", "lod", "height", "ground_height", "roof_type",
                       "material", "positions", "indices", "normals"]
    assert b["roof_type"] == "hipped"
    assert b["material"] == {"albedo": (float(np.float32(0.04)),) * 2 + (float(np.float32(0.05)),),
                             "roughness": float(np.float32(0.1)), "metallic": 0.0}


@pytest.mark.parametrize(
    "attributes, roof, albedo0",
    [
        ({"building": "church", "religion": "christian", "denomination": "orthodox"}, "onion", 0.65),
        ({"building": "house", "building:colour": "red"}, "gabled", 1.0),
        ({"roof:shape": 12, "building": "house"}, "flat", 0.55),
        ({"building": "house", "building:material": 12.0}, "gabled", 0.7),
        ({"building": True}, "flat", 0.7),
        ("house", "flat", 0.7),
    ],
)
def test_roof_and_material_from_attributes(attributes, roof, albedo0):
    b = parse(doc({"B": building([surfaces([[[0, 1, 2]]])], attributes)}, TRI))["buildings"][0]
    assert b["roof_type"] == roof
    assert b["material"]["albedo"][0] == float(np.float32(albedo0))


@pytest.mark.parametrize(
    "reference, code",
    [
        ("urn:ogc:def:crs:EPSG::7415", 7415),
        ("EPSG:4326", 4326),
        ("https://www.opengis.net/def/crs/EPSG/0/7415", None),
        ("urn:ogc:def:crs:EPSG::abc", None),
        ("7415", None),
        ("EPSG::4294967295", 4294967295),
        ("EPSG::4294967296", None),
        ("EPSG::+28992", 28992),
        ("EPSG::-1", None),
        ("EPSG::", None),
        ("EPSG:: 1", None),
        ("EPSG::1 ", None),
        ("a::b:5", None),
        (5, None),
    ],
)
def test_crs_epsg(reference, code):
    assert parse(doc(metadata={"referenceSystem": reference}))["metadata"]["crs_epsg"] == code


@pytest.mark.parametrize(
    "extent, expected",
    [
        ([1, 2, 3, 4, 5, 6], (1.0, 2.0, 3.0, 4.0, 5.0, 6.0)),
        ([1, 2, 3, 4, 5, 6, 7], (1.0, 2.0, 3.0, 4.0, 5.0, 6.0)),
        ([1, 2, 3, 4, 5, 6, "x"], (1.0, 2.0, 3.0, 4.0, 5.0, 6.0)),
        ([1, 2, 3, 4, 5], None),
        ([1, 2, "3", 4, 5, 6], None),
        ("1 2 3 4 5 6", None),
    ],
)
def test_extent(extent, expected):
    md = parse(doc(metadata={"geographicalExtent": extent}))["metadata"]
    if expected is None:
        assert "extent" not in md
    else:
        assert md["extent"] == expected and list(md)[-1] == "extent"


def test_version_is_taken_as_written():
    assert parse(doc(version="1.1"))["metadata"]["version"] == "1.1"
    assert parse(doc(version=2.0))["metadata"]["version"] == "1.0"


def shapely_city(footprints, scale, translate):
    """Prism buildings (footprint, height) as CityJSON solids with integer vertices under `transform`, built from
    shapely polygons: walls from the oriented exterior, floor and roof from its ring."""
    import shapely

    vertices, objects = [], {}
    for i, (polygon, height) in enumerate(footprints):
        ring = list(shapely.geometry.polygon.orient(polygon, 1.0).exterior.coords)[:-1]
        n = len(ring)
        base = len(vertices)
        for z in (0.0, height):
            for x, y in ring:
                vertices.append([round((v - t) / s) for v, t, s in zip((x, y, z), translate, scale)])
        bottom = [base + k for k in reversed(range(n))]
        top = [base + n + k for k in range(n)]
        walls = [[base + k, base + (k + 1) % n, base + n + (k + 1) % n, base + n + k] for k in range(n)]
        shell = [[bottom], [top]] + [[w] for w in walls]
        objects[f"b{i:03d}"] = {"type": "Building", "geometry": [{"type": "Solid", "lod": "2", "boundaries": [shell]}]}
    transform = {"scale": list(scale), "translate": list(translate)}
    return json.dumps({"type": "CityJSON", "version": "2.0", "transform": transform, "vertices": vertices,
                       "CityObjects": objects}).encode(), np.array(vertices, np.int64)


def test_buildings_from_shapely_polygons_read_back_as_closed_solids():
    """Independent check: positions equal NumPy's transform of the integer vertices (as float32), each convex
    building is watertight, outward and of shapely's area times its height."""
    import shapely
    import trimesh

    footprints = [
        (shapely.box(0, 0, 12.5, 8), 9.0),
        (shapely.affinity.rotate(shapely.box(30, 0, 40, 6), 30), 15.25),
        (shapely.Point(70, 10).buffer(6, quad_segs=3), 4.5),
    ]
    scale, translate = (0.001, 0.001, 0.01), (84000.0, 447000.0, -2.0)
    data, raw = shapely_city([(shapely.affinity.translate(p, 84000, 447000), h) for p, h in footprints], scale, translate)
    r = parse(data)
    assert r["building_count"] == len(footprints)
    world = raw * np.array(scale) + np.array(translate)
    start = 0
    for b, (polygon, height) in zip(r["buildings"], footprints):
        n = len(polygon.exterior.coords) - 1
        p = np.array(b["positions"], np.float32).reshape(-1, 3)
        assert set(map(tuple, p)) == set(map(tuple, world[start:start + 2 * n].astype(np.float32)))
        start += 2 * n
        local = p.astype(np.float64) - [84000, 447000, 0]
        mesh = trimesh.Trimesh(local, np.array(b["indices"]).reshape(-1, 3))
        assert mesh.is_watertight and mesh.is_winding_consistent
        assert mesh.volume == pytest.approx(polygon.area * height, rel=2e-3)
        n_out = np.einsum("ij,ij->i", np.array(b["normals"]).reshape(-1, 3), local - local.mean(axis=0))
        assert np.all(n_out > 0)
