"""3-D polygons to one mesh dict (converters_multipolygonz_to_obj_py)."""

import numpy as np
import pytest
from geometry_support import MESH_KEYS

from mervane import _mervane as m

SQUARE = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], np.float32)


def test_fan_triangulation_and_smooth_normals():
    """A square gives (0, 1, 2) and (0, 2, 3) with normals (0, 0, 1); no uvs or tangents."""
    d = m.converters_multipolygonz_to_obj_py([SQUARE])
    assert list(d) == MESH_KEYS
    np.testing.assert_array_equal(d["indices"], [0, 1, 2, 0, 2, 3])
    np.testing.assert_allclose(d["normals"], [[0, 0, 1]] * 4)
    assert d["uvs"].shape == (0, 2) and d["tangents"].shape == (0, 4)


def test_polygons_append_in_order_and_short_ones_are_dropped():
    """Positions follow list and row order; a two-point polygon leaves no trace; indices are offset."""
    d = m.converters_multipolygonz_to_obj_py([SQUARE, SQUARE[:2] + 9, SQUARE[::-1] + 5, np.zeros((0, 3), np.float32)])
    np.testing.assert_array_equal(d["positions"], np.vstack([SQUARE, SQUARE[::-1] + 5]))
    np.testing.assert_array_equal(d["indices"][6:], [4, 5, 6, 4, 6, 7])
    np.testing.assert_allclose(d["normals"][4:], [[0, 0, -1]] * 4)


def test_vertex_normals_average_unit_face_normals():
    """A vertex shared by faces of different size gets the mean of their unit normals."""
    fold = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 5]], np.float32)
    d = m.converters_multipolygonz_to_obj_py([fold])
    # Triangles (0, 1, 2) facing +Z and (0, 2, 3) facing +X share vertices 0 and 2.
    np.testing.assert_allclose(d["normals"][0], [np.sqrt(0.5), 0, np.sqrt(0.5)], atol=1e-6)
    np.testing.assert_allclose(d["normals"][1], [0, 0, 1])


def test_degenerate_faces_give_the_default_normal():
    """A closing point repeating the first is kept; a vertex on zero-area faces only gets (0, 0, 1)."""
    ring = np.vstack([SQUARE, SQUARE[:1]])
    d = m.converters_multipolygonz_to_obj_py([ring, np.zeros((3, 3), np.float32)])
    assert d["vertex_count"] == 8 and d["triangle_count"] == 4
    np.testing.assert_allclose(d["normals"][4], [0, 0, 1])
    np.testing.assert_array_equal(d["normals"][5:], [[0, 0, 1]] * 3)


def test_empty_list_and_strided_rows():
    """An empty list gives an empty mesh; non-contiguous views are read row by row."""
    assert m.converters_multipolygonz_to_obj_py([])["vertex_count"] == 0
    big = np.zeros((8, 4), np.float32)
    big[::2, 1:] = SQUARE
    np.testing.assert_array_equal(m.converters_multipolygonz_to_obj_py([big[::2, 1:]])["positions"], SQUARE)


@pytest.mark.parametrize(
    "polys,error,message",
    [
        ((SQUARE,), TypeError, "argument 'polys'"),
        (SQUARE, TypeError, "argument 'polys'"),
        ([SQUARE.astype(np.float64)], TypeError, "ndarray"),
        ([SQUARE, [[0, 0, 0]]], TypeError, "ndarray"),
        ([np.zeros((5, 2), np.float32)], ValueError, r"polygon must have shape \(N,3\)"),
        ([SQUARE.reshape(-1)], TypeError, "ndarray"),
    ],
)
def test_multipolygon_errors(polys, error, message):
    """polys must be a list of (N, 3) float32 arrays."""
    with pytest.raises(error, match=message):
        m.converters_multipolygonz_to_obj_py(polys)
