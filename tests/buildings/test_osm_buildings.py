"""Footprint extrusion into one merged building mesh, from feature dicts and from GeoJSON text, checked against
shapely areas and trimesh's watertightness and winding."""

import json

import numpy as np
import pytest
import shapely
import trimesh

from mervane import _mervane as m

SQUARE = [(0, 0), (4, 0), (4, 4), (0, 4)]
L_SHAPE = [(0, 0), (6, 0), (6, 2), (2, 2), (2, 5), (0, 5)]
U_SHAPE = [(0, 0), (6, 0), (6, 5), (4, 5), (4, 2), (2, 2), (2, 5), (0, 5)]
L_COLLINEAR = [(0, 0), (3, 0), (6, 0), (6, 2), (2, 2), (2, 5), (0, 5), (0, 3)]


def feature(ring, props=None, kind="Polygon"):
    coords = [[list(p) for p in ring]] if kind == "Polygon" else [[[list(p) for p in r]] for r in ring]
    f = {"type": "Feature", "geometry": {"type": kind, "coordinates": coords}}
    if props is not None:
        f["properties"] = props
    return f


def collection(features):
    return json.dumps({"type": "FeatureCollection", "features": features})


def split_buildings(mesh):
    """The merged mesh cut back into its buildings: coincident vertices welded, then connected parts
    (the tests keep buildings apart)."""
    tm = trimesh.Trimesh(mesh["positions"], mesh["indices"].reshape(-1, 3), process=True)
    return trimesh.graph.split(tm, only_watertight=False, engine="scipy")


@pytest.mark.parametrize("ring", [SQUARE, L_SHAPE, U_SHAPE, L_COLLINEAR], ids=["square", "L", "U", "L-collinear"])
@pytest.mark.parametrize("closed", [False, True])
@pytest.mark.parametrize("clockwise", [False, True])
def test_geojson_footprints_are_closed_solids_of_the_right_volume(ring, closed, clockwise):
    pts = list(reversed(ring)) if clockwise else list(ring)
    if closed:
        pts = pts + [pts[0]]
    mesh = m.import_osm_buildings_from_geojson_py(collection([feature(pts, {"height": 7.5})]))
    parts = split_buildings(mesh)
    assert len(parts) == 1
    solid = parts[0]
    assert solid.is_watertight and solid.is_winding_consistent
    assert solid.volume == pytest.approx(shapely.Polygon(ring).area * 7.5, rel=1e-5)
    assert mesh["positions"][:, 1].min() == 0.0 and mesh["positions"][:, 1].max() == np.float32(7.5)


def test_two_buildings_are_merged_in_order():
    a = m.import_osm_buildings_extrude_py([{"coords": np.array(SQUARE, np.float32), "height": 3}])
    far_l = [(x + 20, y) for x, y in L_SHAPE]
    b = m.import_osm_buildings_extrude_py([{"coords": np.array(far_l, np.float32), "height": 5}])
    both = m.import_osm_buildings_extrude_py(
        ({"coords": np.array(r, np.float32), "height": h} for r, h in [(SQUARE, 3), (far_l, 5)])
    )
    n = a["vertex_count"]
    assert both["vertex_count"] == n + b["vertex_count"]
    assert np.array_equal(both["positions"], np.concatenate([a["positions"], b["positions"]]))
    assert np.array_equal(both["normals"], np.concatenate([a["normals"], b["normals"]]))
    assert np.array_equal(both["uvs"], np.concatenate([a["uvs"], b["uvs"]]))
    assert np.array_equal(both["indices"], np.concatenate([a["indices"], b["indices"] + n]))
    assert both["tangents"].shape == (0, 4)
    parts = split_buildings(both)
    assert sorted(round(p.volume, 3) for p in parts) == sorted([16 * 3, shapely.Polygon(L_SHAPE).area * 5])


def test_geojson_and_dict_paths_agree():
    dicts = m.import_osm_buildings_extrude_py([{"coords": np.array(U_SHAPE, np.float32), "levels": 6}], 2.0, "levels")
    text = m.import_osm_buildings_from_geojson_py(collection([feature(U_SHAPE, {"levels": 6})]), 2.0, "levels")
    for key in ("positions", "normals", "uvs", "indices"):
        assert np.array_equal(dicts[key], text[key])


@pytest.mark.parametrize("features", [[], ()])
def test_empty_input_gives_an_empty_mesh(features):
    for mesh in (m.import_osm_buildings_extrude_py(features), m.import_osm_buildings_from_geojson_py(collection(features))):
        assert (mesh["vertex_count"], mesh["triangle_count"]) == (0, 0)
        assert mesh["positions"].shape == (0, 3) and mesh["indices"].shape == (0,)


def roof_height(mesh):
    return float(mesh["positions"][:, 1].max())


@pytest.mark.parametrize(
    "item, height_key, expected",
    [
        ({"height": 12}, None, 12.0),
        ({"height": "12"}, None, 10.0),
        ({"height": None}, None, 10.0),
        ({"height": [1]}, None, 10.0),
        ({"height": np.float64(4.5)}, None, 4.5),
        ({"levels": 3, "height": 8}, "levels", 3.0),
        ({"height": 8}, "levels", 10.0),
    ],
)
def test_dict_heights(item, height_key, expected):
    item = dict(item, coords=np.array(SQUARE, np.float32))
    assert roof_height(m.import_osm_buildings_extrude_py([item], height_key=height_key)) == expected


@pytest.mark.parametrize(
    "props, height_key, expected",
    [
        ({"height": 12}, None, 12.0),
        ({"height": "12"}, None, 12.0),
        ({"height": "+1.5e1"}, None, 15.0),
        ({"height": "12 m"}, None, 10.0),
        ({"height": " 12"}, None, 10.0),
        ({"height": "0x10"}, None, 10.0),
        ({"height": True}, None, 10.0),
        ({"height": None}, None, 10.0),
        ({"levels": 3, "height": 8}, "levels", 3.0),
        ({"height": 8}, "levels", 10.0),
        (None, None, 10.0),
        ("tall", None, 10.0),
    ],
)
def test_geojson_heights(props, height_key, expected):
    text = collection([feature(SQUARE, props)])
    assert roof_height(m.import_osm_buildings_from_geojson_py(text, height_key=height_key)) == expected


def test_negative_height_is_accepted_and_faces_outward():
    mesh = m.import_osm_buildings_from_geojson_py(collection([feature(L_SHAPE, {"height": -3})]))
    (solid,) = split_buildings(mesh)
    assert solid.is_watertight and solid.is_winding_consistent
    assert solid.volume == pytest.approx(shapely.Polygon(L_SHAPE).area * 3, rel=1e-5)


def test_holes_are_ignored_and_multipolygons_give_one_building_each():
    hole = [(1, 1), (2, 1), (2, 2), (1, 2)]
    low = [(x, y + 20) for x, y in SQUARE]
    hole = [(x, y + 20) for x, y in hole]
    with_hole = {"type": "Feature", "properties": {"height": 2},
                 "geometry": {"type": "Polygon", "coordinates": [[list(p) for p in low], [list(p) for p in hole]]}}
    far = [(x + 10, y) for x, y in SQUARE]
    multi = feature([SQUARE, far], {"height": 4}, kind="MultiPolygon")
    multi["geometry"]["coordinates"] += [[], "x"]
    mesh = m.import_osm_buildings_from_geojson_py(collection([with_hole, multi]))
    volumes = [round(p.volume, 4) for p in split_buildings(mesh)]
    assert sorted(volumes) == [32.0, 64.0, 64.0]


@pytest.mark.parametrize(
    "geometry",
    [
        {"type": "Point", "coordinates": [1, 2]},
        {"type": "LineString", "coordinates": [[0, 0], [1, 1]]},
        {"coordinates": [[[0, 0], [1, 0], [1, 1]]]},
        {"type": "Polygon", "coordinates": []},
        {"type": "Polygon", "coordinates": 5},
        {"type": "MultiPolygon", "coordinates": 5},
        {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [5]]]},
    ],
)
def test_features_without_buildings_are_skipped(geometry):
    mesh = m.import_osm_buildings_from_geojson_py(collection([{"type": "Feature", "geometry": geometry}]))
    assert mesh["vertex_count"] == 0


def test_position_members_that_are_not_numbers_read_as_zero():
    ring = [["a", 0], [4, "b", 9], [4, 4], ["x", 4]]
    mesh = m.import_osm_buildings_from_geojson_py(collection([feature(ring)]))
    assert split_buildings(mesh)[0].volume == pytest.approx(160.0)


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "^invalid JSON: "),
        ('{"type": "FeatureCollection", "features": []} x', "^invalid JSON: .*line 1, column"),
        ("[" * 1000, "^invalid JSON: nesting too deep"),
        ('"\\ud800"', "^invalid JSON: "),
        ("[]", "^GeoJSON must be a FeatureCollection$"),
        ('{"type": "Feature"}', "^GeoJSON must be a FeatureCollection$"),
        ('{"type": "FeatureCollection"}', "^FeatureCollection missing 'features' array$"),
        ('{"type": "FeatureCollection", "features": {}}', "^FeatureCollection missing 'features' array$"),
        (collection([5]), "^feature missing geometry$"),
        (collection([{"type": "Feature"}]), "^feature missing geometry$"),
        (collection([{"geometry": {"type": "Point"}}]), "^geometry missing coordinates$"),
        (collection([{"geometry": 5}]), "^geometry missing coordinates$"),
        (collection([{"geometry": {"type": "Polygon", "coordinates": [5]}}]), "^ring is not an array$"),
        (collection([{"geometry": {"type": "Polygon", "coordinates": [[[0, 0], 5]]}}]), "^position must be array$"),
        (collection([feature(SQUARE, {"height": 0})]), "^Extrusion height must be non-zero to generate volume$"),
        (collection([feature(SQUARE, {"height": "inf"})]), "^Extrusion height must be finite$"),
        (collection([feature(SQUARE, {"height": "NaN"})]), "^Extrusion height must be finite$"),
        (collection([feature(SQUARE, {"height": "1e60"})]), "^Extrusion height must be finite$"),
        (collection([feature([(0, 0), (1, 1), (2, 2)])]), "^Extrusion produced no geometry, check input winding and height$"),
        (collection([feature([(0, 0), (0, 0), (0, 0), (0, 0)])]), "^Extrusion produced no geometry, check input winding and height$"),
    ],
)
def test_geojson_failures(text, message):
    with pytest.raises(ValueError, match=message):
        m.import_osm_buildings_from_geojson_py(text)


def test_zero_default_height_fails():
    with pytest.raises(ValueError, match="^Extrusion height must be non-zero to generate volume$"):
        m.import_osm_buildings_from_geojson_py(collection([feature(SQUARE)]), 0.0)


@pytest.mark.parametrize(
    "features, error, message",
    [
        ([{}], ValueError, "^feature missing 'coords'$"),
        ([[1, 2]], TypeError, "'list' object cannot be converted to 'PyDict'"),
        ([{"coords": np.zeros((3, 3), np.float32)}], ValueError, r"^coords must have shape \(N, 2\)$"),
        ([{"coords": np.zeros((3, 2), np.float64)}], TypeError, "cannot be converted"),
        ([{"coords": np.zeros(6, np.float32)}], TypeError, "cannot be converted"),
        ([{"coords": np.array(SQUARE[:2], np.float32)}], ValueError, "^Polygon extrusion requires at least three vertices$"),
        ([{"coords": np.array(SQUARE, np.float32), "height": 0}], ValueError, "^Extrusion height must be non-zero"),
        ([{"coords": np.array(SQUARE, np.float32), "height": float("inf")}], ValueError, "^Extrusion height must be finite$"),
        (5, TypeError, "not iterable"),
    ],
)
def test_dict_failures(features, error, message):
    with pytest.raises(error, match=message):
        m.import_osm_buildings_extrude_py(features)


def test_errors_raised_while_iterating_pass_through():
    def gen():
        yield {"coords": np.array(SQUARE, np.float32)}
        raise KeyError("boom")

    with pytest.raises(KeyError, match="boom"):
        m.import_osm_buildings_extrude_py(gen())


@pytest.mark.parametrize(
    "call",
    [
        lambda: m.import_osm_buildings_from_geojson_py(b"{}"),
        lambda: m.import_osm_buildings_from_geojson_py("{}", height_key=5),
        lambda: m.import_osm_buildings_extrude_py([], height_key=b"h"),
        lambda: m.import_osm_buildings_extrude_py([], default_height="10"),
    ],
)
def test_argument_types(call):
    with pytest.raises(TypeError, match="^argument '(geojson|height_key|default_height)'"):
        call()


def test_strided_coords_are_read_in_logical_order():
    coords = np.array(L_SHAPE, np.float32)[::-1][::-1]
    big = np.zeros((len(L_SHAPE), 4), np.float32)
    big[:, ::2] = L_SHAPE
    a = m.import_osm_buildings_extrude_py([{"coords": coords}])
    b = m.import_osm_buildings_extrude_py([{"coords": big[:, ::2]}])
    assert np.array_equal(a["positions"], b["positions"])


@pytest.mark.parametrize(
    "call",
    [
        lambda: m.import_osm_buildings_from_geojson_py('{"type": "\ud800"}'),
        lambda: m.infer_roof_type_py('{"roof:shape": "\udfff"}'),
        lambda: m.material_from_tags_py('{"building": "\ud800"}'),
    ],
)
def test_text_that_cannot_be_utf8_is_a_value_error(call):
    """A str holding a lone surrogate has no UTF-8 form: UnicodeEncodeError, a ValueError."""
    with pytest.raises(ValueError):
        call()
