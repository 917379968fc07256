"""geometry_validate_mesh_py: report dict, issue kinds and argument errors."""

import numpy as np
import pytest

from mervane import _mervane as m


def validate(positions, indices):
    p = np.asarray(positions, dtype=np.float32).reshape(-1, 3)
    i = np.asarray(indices, dtype=np.uint32)
    return m.geometry_validate_mesh_py(p, i.reshape(-1, 3) if i.ndim == 1 else i)


def test_clean_mesh_report_layout():
    """A clean tetrahedron passes: keys in order, stats as ints and float lists, no issues."""
    p = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]]
    r = validate(p, [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3])
    assert list(r) == ["ok", "stats", "issues"]
    assert r["ok"] is True and r["issues"] == []
    assert list(r["stats"]) == ["vertex_count", "triangle_count", "bbox_min", "bbox_max"]
    assert r["stats"] == {"vertex_count": 4, "triangle_count": 4, "bbox_min": [0.0, 0.0, 0.0], "bbox_max": [1.0, 1.0, 1.0]}


def test_empty_and_vertexless_meshes():
    """No vertices: zero corners and triangle count; every index is out of range."""
    empty = m.geometry_validate_mesh_py(np.zeros((0, 3), np.float32), np.zeros((0, 3), np.uint32))
    assert empty == {"ok": True, "stats": {"vertex_count": 0, "triangle_count": 0, "bbox_min": [0.0] * 3,
                                           "bbox_max": [0.0] * 3}, "issues": []}
    r = validate(np.zeros((0, 3)), [0, 1, 2])
    assert r["ok"] is False
    assert r["stats"]["triangle_count"] == 0
    assert r["issues"] == [{"type": "index_out_of_bounds", "index": v} for v in (0, 1, 2)]


def test_every_issue_kind_in_pass_order():
    """Range, degenerate, duplicate and non-manifold issues come out in that order with their fields."""
    p = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1], [0, 0, 0]]
    idx = [2, 2, 3, 0, 1, 9, 0, 1, 2, 1, 0, 3, 0, 1, 4]
    r = validate(p, idx)
    assert r["issues"] == [
        {"type": "index_out_of_bounds", "index": 9},
        {"type": "degenerate_triangle", "triangle": 0},
        {"type": "duplicate_vertex", "first": 0, "duplicate": 5},
        {"type": "non_manifold_edge", "edge": (0, 1), "count": 3},
    ]
    assert [list(i) for i in r["issues"]][3] == ["type", "edge", "count"]


def test_indices_of_any_shape_are_read_row_major():
    """A (2, 2) index array gives four entries: one triangle, the fourth entry only range-checked."""
    p = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], np.float32)
    r = m.geometry_validate_mesh_py(p, np.array([[0, 1], [2, 7]], np.uint32))
    assert r["stats"]["triangle_count"] == 1
    assert r["issues"] == [{"type": "index_out_of_bounds", "index": 7}]
    # A transposed view is read in its logical order.
    r = m.geometry_validate_mesh_py(p, np.array([[0], [1], [1]], np.uint32).T)
    assert r["issues"] == [{"type": "degenerate_triangle", "triangle": 0}]


def test_strided_positions_and_nan_coordinates():
    """Positions are read through strides; NaN never enters the box and keys to the origin cell."""
    wide = np.zeros((3, 6), np.float32)
    wide[:, ::2] = [[0, 0, 0], [np.nan, np.nan, np.nan], [2, -1, 3]]
    r = m.geometry_validate_mesh_py(wide[:, ::2], np.zeros((0, 3), np.uint32))
    assert r["stats"]["bbox_min"] == [0.0, -1.0, 0.0]
    assert r["stats"]["bbox_max"] == [2.0, 0.0, 3.0]
    assert r["issues"] == [{"type": "duplicate_vertex", "first": 0, "duplicate": 1}]


@pytest.mark.parametrize(
    "positions, indices, exc, text",
    [
        (np.zeros((3, 3), np.float64), np.zeros((1, 3), np.uint32), TypeError, "^argument 'positions': "),
        (np.zeros(9, np.float32), np.zeros((1, 3), np.uint32), TypeError, "^argument 'positions': "),
        (np.zeros((3, 3), np.float32), np.zeros(3, np.uint32), TypeError, "^argument 'indices': "),
        (np.zeros((3, 3), np.float32), np.zeros((1, 3), np.int32), TypeError, "^argument 'indices': "),
        ([[0, 0, 0]], np.zeros((1, 3), np.uint32), TypeError, "^argument 'positions': "),
        (np.zeros((3, 4), np.float32), np.zeros((1, 3), np.uint32), ValueError, r"^positions must have shape \(N, 3\)$"),
    ],
)
def test_argument_errors(positions, indices, exc, text):
    """Wrong dtypes, ranks and types are TypeErrors naming the argument; a wrong width is a ValueError."""
    with pytest.raises(exc, match=text):
        m.geometry_validate_mesh_py(positions, indices)


def test_keywords_and_missing_arguments():
    """Arguments by keyword work; a missing one is a TypeError."""
    p = np.zeros((1, 3), np.float32)
    i = np.zeros((0, 3), np.uint32)
    assert m.geometry_validate_mesh_py(indices=i, positions=p)["ok"] is True
    with pytest.raises(TypeError):
        m.geometry_validate_mesh_py(p)
    assert m.geometry_validate_mesh_py.__text_signature__ == "(positions, indices)"
