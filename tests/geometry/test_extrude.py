"""Polygon extrusion into closed prisms (geometry_extrude_polygon_py)."""

import numpy as np
import pytest
from geometry_support import assert_closed_outward, assert_mesh_dict, assert_normals_agree_with_winding

from mervane import _mervane as m

SQUARE_CCW = [(1, 0), (1, 1), (0, 1), (0, 0)]
SQUARE_CW = [(0, 0), (0, 1), (1, 1), (1, 0)]
L_SHAPE = [(0, 0), (3, 0), (3, 1), (1, 1), (1, 2), (0, 2)]
STAR = [
    (np.cos(a) * r, np.sin(a) * r)
    for a, r in zip(np.linspace(0, 2 * np.pi, 10, endpoint=False), [2, 0.8] * 5)
]


def ring(points):
    return np.asarray(points, dtype=np.float32)


def extrude(points, height=2.0, **kw):
    return m.geometry_extrude_polygon_py(ring(points), height, **kw)


def split(d):
    """(bottom cap, top cap, walls) vertex slices: caps have vertical normals."""
    n = d["normals"]
    bottom = np.flatnonzero(n[:, 1] == -1)
    top = np.flatnonzero(n[:, 1] == 1)
    walls = np.flatnonzero(n[:, 1] == 0)
    return bottom, top, walls


def test_unit_square_prism():
    """Caps at y = 0 and y = 2 facing down and up, four walls of four vertices with outward normals."""
    d = extrude(SQUARE_CW)
    bottom, top, walls = split(d)
    caps = len(bottom)
    assert len(top) == caps and len(walls) == 16
    assert_mesh_dict(d, 2 * caps + 16, d["triangle_count"])
    assert d["triangle_count"] == 2 * (caps - 2) + 8
    assert (d["positions"][bottom, 1] == 0).all() and (d["positions"][top, 1] == 2).all()
    wall_normals = d["normals"][2 * caps :: 4]
    np.testing.assert_array_equal(wall_normals, [[1, 0, 0], [0, 0, 1], [-1, 0, 0], [0, 0, -1]])
    np.testing.assert_array_equal(d["uvs"][bottom].min(axis=0), [0, 0])
    np.testing.assert_array_equal(d["uvs"][bottom].max(axis=0), [1, 1])
    u = d["uvs"][2 * caps :, 0].reshape(4, 4)
    np.testing.assert_allclose(u[:, [0, 1]], [[0, 0.25], [0.25, 0.5], [0.5, 0.75], [0.75, 1]])
    np.testing.assert_array_equal(d["uvs"][2 * caps :, 1].reshape(4, 4), [[0, 0, 1, 1]] * 4)
    assert d["tangents"].shape == (0, 4)
    assert_closed_outward(d, volume=2.0)
    assert_normals_agree_with_winding(d)


@pytest.mark.parametrize("points", [SQUARE_CCW, SQUARE_CCW + [(1, 0)], SQUARE_CCW + [(1, 1e-7)]])
def test_orientation_and_closing_point_do_not_matter(points):
    """A clockwise ring is reversed, and a repeated closing point dropped: all give the same mesh."""
    a, b = extrude(SQUARE_CW), extrude(points)
    for key in ["positions", "normals", "uvs", "indices"]:
        np.testing.assert_array_equal(a[key], b[key])


def test_cap_uv_scale_scales_every_uv():
    """cap_uv_scale multiplies every uv, walls included."""
    np.testing.assert_allclose(extrude(L_SHAPE, cap_uv_scale=3.0)["uvs"], 3 * extrude(L_SHAPE)["uvs"])
    np.testing.assert_array_equal(extrude(L_SHAPE, cap_uv_scale=None)["uvs"], extrude(L_SHAPE)["uvs"])


@pytest.mark.parametrize("points,area", [(L_SHAPE, 4.0), (STAR, None)])
@pytest.mark.parametrize("height", [0.5, -1.5])
def test_concave_prisms_are_closed_solids_in_both_directions(points, area, height):
    """Concave rings extrude up or down into watertight, outward-facing prisms of area x |height|."""
    d = extrude(points, height)
    y = d["positions"][:, 1]
    assert y.min() == min(0, height) and y.max() == max(0, height)
    volume = None if area is None else area * abs(height)
    assert_closed_outward(d, volume=volume)
    assert_normals_agree_with_winding(d)


def test_self_intersecting_ring_fills_even_odd():
    """A bow tie fills both lobes (even-odd); the cap area is that of the two triangles."""
    d = extrude([(0, 0), (2, 2), (2, 0), (0, 2)], 1.0)
    bottom, _, _ = split(d)
    tris = d["indices"].reshape(-1, 3)
    cap = tris[np.isin(tris, bottom).all(axis=1)]
    p = d["positions"].astype(np.float64)
    area = 0.5 * np.linalg.norm(np.cross(p[cap[:, 1]] - p[cap[:, 0]], p[cap[:, 2]] - p[cap[:, 0]]), axis=1).sum()
    assert area == pytest.approx(2.0)


def test_strided_polygon_is_read_in_order():
    """A non-contiguous view gives the same prism as its copy."""
    big = np.zeros((8, 3), np.float32)
    big[::2, :2] = ring(L_SHAPE[:4])
    view = big[::2, :2]
    np.testing.assert_array_equal(
        m.geometry_extrude_polygon_py(view, 1.0)["positions"],
        m.geometry_extrude_polygon_py(np.ascontiguousarray(view), 1.0)["positions"],
    )


@pytest.mark.parametrize(
    "points,height,message",
    [
        ([(0, 0), (1, 0)], 1.0, "Polygon extrusion requires at least three vertices"),
        ([(0, 0), (1, 0)], float("nan"), "Polygon extrusion requires at least three vertices"),
        ([(1, 1)] * 3, 1.0, "Extrusion produced no geometry, check input winding and height"),
        ([(0, 0), (1, 0), (1, 1e-7)], 1.0, "Extrusion produced no geometry, check input winding and height"),
        ([(0, 0), (1, 0), (float("nan"), 1)], 1.0, "Extrusion produced no geometry, check input winding and height"),
        (SQUARE_CCW, 0.0, "Extrusion height must be non-zero to generate volume"),
        (SQUARE_CCW, -1e-8, "Extrusion height must be non-zero to generate volume"),
        (SQUARE_CCW, float("nan"), "Extrusion height must be finite"),
        (SQUARE_CCW, float("-inf"), "Extrusion height must be finite"),
    ],
)
def test_extrusion_errors(points, height, message):
    """Each refused input is a ValueError with its text, checked in order."""
    with pytest.raises(ValueError, match=message):
        extrude(points, height)


@pytest.mark.parametrize(
    "args,error,message",
    [
        ((np.zeros((4, 3), np.float32), 1.0), ValueError, r"polygon must have shape \(N, 2\)"),
        ((ring(SQUARE_CCW).astype(np.float64), 1.0), TypeError, "argument 'polygon'"),
        ((ring(SQUARE_CCW), "1"), TypeError, "argument 'height'"),
        ((ring(SQUARE_CCW),), TypeError, "height"),
    ],
)
def test_extrusion_argument_errors(args, error, message):
    """polygon is a (N, 2) float32 array and height a number."""
    with pytest.raises(error, match=message):
        m.geometry_extrude_polygon_py(*args)
