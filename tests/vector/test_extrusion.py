"""Polygon prisms on the CPU (extrude_polygon_py, geometry_extrude_polygon_py)
and on the GPU (extrude_polygon_gpu_py): closed, outward-wound solids, and the
GPU batch equal to the CPU prisms."""

import numpy as np
import pytest
import trimesh
from shapely.geometry import Polygon

F32 = np.float32

RINGS = {
    "convex hexagon": [(2, 0), (1, 1.7), (-1, 1.7), (-2, 0), (-1, -1.7), (1, -1.7)],
    "concave arrow": [(0, 0), (4, 2), (0, 4), (1, 2)],
    "collinear runs": [(0, 0), (1, 0), (2, 0), (3, 0), (3, 1), (3, 2), (2, 2), (1, 2), (0, 2), (0, 1)],
    "clockwise L": [(0, 0), (0, 2), (1, 2), (1, 1), (2, 1), (2, 0)],
    "counter-clockwise L": [(2, 0), (2, 1), (1, 1), (1, 2), (0, 2), (0, 0)],
    "U shape": [(0, 0), (3, 0), (3, 3), (2, 3), (2, 1), (1, 1), (1, 3), (0, 3)],
    "closing point": [(0, 0), (5, 0), (5, 3), (0, 3), (0, 0)],
    "diagonal footprint": [(0.3, 0.1), (7.9, 2.2), (6.1, 8.7), (2.2, 5.3), (-1.7, 6.6)],
    "skewed collinear diagonal": [(0, 0), (0, 3), (1, 3), (1, 2), (2, 2), (2, 1), (3, 1), (3, 0)],
    # Projected map coordinates: the orientation must survive their magnitude.
    "clockwise far from the origin": [(500000, 4000010), (500004, 4000010), (500004, 4000006), (500010, 4000006),
                                      (500010, 4000000), (500000, 4000000)],
}
HEIGHT = 1.5


def ring(points):
    return np.array(points, F32)


def mesh_of(positions, indices):
    """A trimesh solid with walls and caps joined at equal positions."""
    return trimesh.Trimesh(positions.reshape(-1, 3), indices.reshape(-1, 3), process=True)


def assert_closed_solid(positions, indices, points, height):
    tris = positions.reshape(-1, 3)[indices.reshape(-1, 3)].astype(np.float64)
    areas = np.linalg.norm(np.cross(tris[:, 1] - tris[:, 0], tris[:, 2] - tris[:, 0]), axis=1)
    assert (areas > 0).all(), f"zero-area triangles: {np.flatnonzero(areas == 0)}"
    solid = mesh_of(positions, indices)
    assert solid.is_watertight
    assert solid.is_winding_consistent
    assert solid.volume == pytest.approx(Polygon(points).area * height, rel=1e-5)


@pytest.mark.parametrize("name", RINGS)
def test_cpu_prism_is_a_closed_outward_solid(mv, name):
    positions, indices, normals, uvs = mv.extrude_polygon_py(ring(RINGS[name]), HEIGHT)
    assert positions.dtype == F32 and indices.dtype == np.uint32 and uvs.dtype == F32
    assert len(positions) == len(normals) == len(uvs) // 2 * 3
    assert_closed_solid(positions, indices, RINGS[name], HEIGHT)


@pytest.mark.parametrize("name", RINGS)
def test_mesh_generator_prism_is_a_closed_outward_solid(mv, name):
    mesh = mv.geometry_extrude_polygon_py(ring(RINGS[name]), HEIGHT)
    assert_closed_solid(mesh["positions"], mesh["indices"], RINGS[name], HEIGHT)


def test_extra_columns_and_strides_are_read_point_by_point(mv):
    base = ring(RINGS["U shape"])
    wide = np.zeros((2 * len(base), 3), F32)
    wide[::2, :2] = base
    wide[1::2] = 99.0  # rows a strided view skips
    got = mv.extrude_polygon_py(wide[::2], HEIGHT)
    for a, b in zip(got, mv.extrude_polygon_py(base, HEIGHT)):
        np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize(
    "polygon",
    [np.zeros((0, 2), F32), np.zeros((0, 1), F32), ring([(0, 0), (1, 1)]), ring([(0, 0), (1e-7, 0), (1, 0), (1, 5e-7)]),
     ring([(0, 0), (1, 0), (np.nan, 1)]), ring([(0, 0), (1, 0), (np.inf, 1), (0, 1)]), ring([(0, 0), (1, 0), (2, 0)])],
    ids=["no rows", "no rows, one column", "two points", "near duplicates", "NaN", "inf", "collinear"],
)
def test_rings_without_a_cap_give_four_empty_arrays(mv, polygon):
    out = mv.extrude_polygon_py(polygon, 1.0)
    assert [a.shape for a in out] == [(0,)] * 4
    assert [a.dtype for a in out] == [F32, np.uint32, F32, F32]


@pytest.mark.parametrize(
    "args, error, text",
    [
        ((np.zeros((3, 1), F32), 1.0), ValueError, "polygon must have at least 2 columns, got 1"),
        ((np.zeros((4, 2)), 1.0), TypeError, "argument 'polygon'"),
        ((np.zeros(8, F32), 1.0), TypeError, "argument 'polygon'"),
        (([(0, 0), (1, 0), (1, 1)], 1.0), TypeError, "argument 'polygon'"),
        ((ring(RINGS["U shape"]), "1"), TypeError, "argument 'height'"),
    ],
)
def test_cpu_argument_errors(mv, args, error, text):
    with pytest.raises(error, match=text):
        mv.extrude_polygon_py(*args)


def test_non_finite_height_passes_into_the_positions(mv):
    positions, _, _, _ = mv.extrude_polygon_py(ring(RINGS["U shape"]), np.nan)
    assert np.isnan(positions.reshape(-1, 3)[:, 1]).any()


# ---- GPU ----------------------------------------------------------------------


def cpu_batch(mv, rings, height):
    """The CPU prisms of `rings` concatenated, indices offset by the vertices before them."""
    parts, offset = [[], [], [], []], 0
    for r in rings:
        positions, indices, normals, uvs = mv.extrude_polygon_py(r, height)
        for part, a in zip(parts, (positions, indices + offset, normals, uvs)):
            part.append(a)
        offset += len(positions) // 3
    return [np.concatenate(p) for p in parts]


def assert_same_arrays(got, want):
    for a, b, name in zip(got, want, ["positions", "indices", "normals", "uvs"]):
        assert a.dtype == b.dtype and a.shape == b.shape, name
        np.testing.assert_array_equal(a, b, err_msg=name)


def test_gpu_batch_equals_the_cpu_prisms_and_each_is_a_closed_solid(mv):
    rings = [ring(p) for p in RINGS.values()]
    positions, indices, normals, uvs = mv.extrude_polygon_gpu_py(rings, HEIGHT)
    assert_same_arrays((positions, indices, normals, uvs), cpu_batch(mv, rings, HEIGHT))
    vertex, index = 0, 0
    for points in RINGS.values():
        p, i, _, _ = mv.extrude_polygon_py(ring(points), HEIGHT)
        own = positions[vertex:vertex + len(p)], indices[index:index + len(i)] - vertex // 3
        assert_closed_solid(*own, points, HEIGHT)
        vertex, index = vertex + len(p), index + len(i)


def test_gpu_batch_of_65_polygons_spans_two_workgroups(mv):
    rng = np.random.default_rng(7)
    rings = []
    for i in range(65):
        angles = np.sort(rng.uniform(0, 2 * np.pi, 7))
        radius = rng.uniform(1, 3, 7)
        pts = np.stack([np.cos(angles) * radius + 10 * i, np.sin(angles) * radius], axis=1)
        rings.append(np.asfortranarray(np.concatenate([pts, np.ones((7, 1))], axis=1).astype(F32)))
    assert_same_arrays(mv.extrude_polygon_gpu_py(rings, 4.25), cpu_batch(mv, rings, 4.25))


@pytest.mark.parametrize(
    "polygons, error, text",
    [
        ([], ValueError, "^polygons must not be empty$"),
        ("abc", TypeError, "Can't extract `str` to `Vec`"),
        ([[(0, 0), (1, 0), (1, 1)]], TypeError, "argument 'polygons'"),
        ([np.zeros((3, 2))], TypeError, "argument 'polygons'"),
        ([np.zeros(6, F32)], TypeError, "argument 'polygons'"),
        ([ring(RINGS["U shape"]), np.zeros((3, 1), F32)], ValueError, r"^polygon 1 must have at least 2 columns, got 1$"),
        ([ring(RINGS["U shape"]), ring([(0, 0), (1, 0), (0, 0)])], RuntimeError,
         r"^polygon 1 failed tessellation \(need >=3 valid vertices\)$"),
        ([ring([(0, 0), (1, 0), (np.nan, 1)])], RuntimeError, r"^polygon 0 failed tessellation"),
        ([np.zeros((0, 2), F32)], RuntimeError, r"^polygon 0 failed tessellation"),
    ],
    ids=["empty", "str", "list of rows", "float64", "1-D", "one column", "two distinct points", "NaN", "no rows"],
)
def test_gpu_argument_errors(mv, polygons, error, text):
    with pytest.raises(error, match=text):
        mv.extrude_polygon_gpu_py(polygons, 1.0)


@pytest.mark.parametrize("height", [np.nan, np.inf])
def test_gpu_non_finite_height_matches_the_cpu(mv, height):
    r = ring(RINGS["clockwise L"])
    got = mv.extrude_polygon_gpu_py([r], height)
    want = mv.extrude_polygon_py(r, height)
    for a, b in zip(got, want):
        np.testing.assert_array_equal(a, b)
