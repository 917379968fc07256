"""io_export_stl_py: binary layout, computed facet normals, the closed-surface answer and refused input."""

import os
import struct

import numpy as np
import pytest
import trimesh
from geometry_support import make_mesh
from stl import mesh as numpy_stl

from mervane import _mervane as m

TETRA_POS = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]]
TETRA_IDX = [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3]


def facets(data):
    """(count, list of (normal, a, b, c, attribute)) parsed from the bytes."""
    (count,) = struct.unpack_from("<I", data, 80)
    out = []
    for t in range(count):
        values = struct.unpack_from("<12fH", data, 84 + 50 * t)
        out.append((values[0:3], values[3:6], values[6:9], values[9:12], values[12]))
    return count, out


def test_header_count_and_record_layout(tmp_path):
    """80-byte header with the text and zeros, the count, then 50-byte records with normal and corners."""
    path = tmp_path / "t.stl"
    mesh = make_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0], [2, 3, 4]], [0, 1, 2, 0, 2, 1], normals=[[9, 9, 9]] * 4)
    assert m.io_export_stl_py(str(path), mesh) is False
    data = path.read_bytes()
    assert len(data) == 84 + 50 * 2
    assert data[:18] == b"mervane stl export" and data[18:80] == bytes(62)
    count, records = facets(data)
    assert count == 2
    assert records[0] == ((0, 0, 1), (0, 0, 0), (1, 0, 0), (0, 1, 0), 0)
    assert records[1] == ((0, 0, -1), (0, 0, 0), (0, 1, 0), (1, 0, 0), 0)


@pytest.mark.parametrize(
    "positions",
    [
        [[0, 0, 0], [1, 1, 1], [2, 2, 2]],  # collinear
        [[1, 1, 1]] * 3,  # one point
        [[np.nan, 0, 0], [1, 0, 0], [0, 1, 0]],  # not a number
    ],
)
def test_degenerate_triangles_get_a_zero_normal(tmp_path, positions):
    path = tmp_path / "d.stl"
    m.io_export_stl_py(str(path), make_mesh(positions, [0, 1, 2]))
    assert facets(path.read_bytes())[1][0][0] == (0, 0, 0)


@pytest.mark.parametrize(
    "indices, validate, closed",
    [
        (TETRA_IDX, True, True),
        (TETRA_IDX, None, False),
        (TETRA_IDX[:9], True, False),  # one face removed: three open edges
        ([0, 1, 2, 0, 2, 3], True, False),  # an open quad
        ([], True, True),  # no triangles: no edges
        ([], False, False),
        ([0, 0, 1, 0, 0, 1], True, False),  # (0, 0) once, (0, 1) four times
    ],
)
def test_closed_surface_answer(tmp_path, indices, validate, closed):
    """True only with validate and every edge shared by exactly two triangles."""
    kwargs = {} if validate is None else {"validate": validate}
    assert m.io_export_stl_py(str(tmp_path / "c.stl"), make_mesh(TETRA_POS, indices), **kwargs) is closed


def test_empty_mesh_writes_84_bytes(tmp_path):
    path = tmp_path / "e.stl"
    m.io_export_stl_py(str(path), make_mesh(np.zeros((0, 3)), []), validate=None)
    assert path.read_bytes() == b"mervane stl export" + bytes(62) + bytes(4)


def test_independent_readers_agree(tmp_path):
    """trimesh gets the same triangles and facet normals; numpy-stl reads the same records."""
    sphere = trimesh.creation.icosphere(subdivisions=2)
    positions = sphere.vertices.astype(np.float32)
    faces = sphere.faces.astype(np.uint32)
    path = str(tmp_path / "s.stl")
    assert m.io_export_stl_py(path, make_mesh(positions, faces), validate=True) is True
    loaded = trimesh.load(path, process=False)
    np.testing.assert_array_equal(loaded.triangles.astype(np.float32), positions[faces])
    ours = numpy_stl.Mesh.from_file(path, calculate_normals=False)
    np.testing.assert_array_equal(ours.vectors, positions[faces])
    # Normals as float32 arithmetic of (B - A) x (C - A), normalised.
    a, b, c = (positions[faces[:, k]] for k in range(3))
    n = np.cross(b - a, c - a).astype(np.float32)
    n /= np.sqrt((n[:, 2] * n[:, 2] + (n[:, 0] * n[:, 0] + n[:, 1] * n[:, 1])))[:, None]
    np.testing.assert_array_equal(ours.normals, n)
    np.testing.assert_allclose(loaded.face_normals, n, atol=1e-6)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"path": 1}, TypeError, "argument 'path'"),
        ({"mesh": None}, TypeError, "argument 'mesh'"),
        ({"validate": 1}, TypeError, "argument 'validate'"),
        ({"mesh": {"positions": np.zeros((4, 3), np.float32), "indices": np.zeros(3, np.int32)}}, TypeError, "uint32"),
        ({"bad_index": 4}, RuntimeError, r"^\[Render\] Render error: STL export: index 4 out of range \(4 positions\)$"),
        ({"path": "/nonexistent-folder/x.stl"}, RuntimeError,
         r"^\[IO\] IO error: failed to create output STL at /nonexistent-folder/x.stl: No such file or directory"),
    ],
)
def test_refused_exports_keep_the_old_file(tmp_path, kwargs, error, message):
    """Argument errors and out-of-range indices raise before the file is touched."""
    path = tmp_path / "old.stl"
    path.write_bytes(b"old")
    mesh = make_mesh(TETRA_POS, TETRA_IDX)
    if "bad_index" in kwargs:
        mesh["indices"][7] = kwargs.pop("bad_index")
    args = {"path": str(path), "mesh": mesh, **kwargs}
    with pytest.raises(error, match=message):
        m.io_export_stl_py(**args)
    assert path.read_bytes() == b"old" and os.listdir(tmp_path) == ["old.stl"]
