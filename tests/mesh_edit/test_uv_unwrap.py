"""Planar and spherical UV unwrapping of mesh dicts."""

import numpy as np
import pytest

from mervane import _mervane as m


@pytest.mark.parametrize(
    "axis, uvs",
    [
        (None, [[0, 0], [1, 1], [0.5, 0.5]]),
        (2, [[0, 0], [1, 1], [0.5, 0.5]]),
        (7, [[0, 0], [1, 1], [0.5, 0.5]]),
        (0, [[0, 0], [1, 0], [0.5, 0]]),
        (1, [[0, 0], [1, 0], [0.5, 0]]),
    ],
)
def test_planar(mesh_dict, axis, uvs):
    """The projection onto the plane of the dropped axis fills the unit square per direction."""
    # A rectangle 4 wide (x) and 1 high (y) at z = 3, and its centre.
    rect = mesh_dict([[-2, 0, 3], [2, 1, 3], [0, 0.5, 3]], [0, 1, 2])
    out = m.uv_planar_unwrap_py(rect, axis)
    assert out["uvs"].dtype == np.float32
    np.testing.assert_array_equal(out["uvs"], uvs)


def test_planar_square_corners(mesh_dict):
    """On the square from (-1, -1) to (1, 1) the corners map to (0, 0) and (1, 1), the centre to (0.5, 0.5)."""
    out = m.uv_planar_unwrap_py(mesh_dict([[-1, -1, 0], [1, 1, 0], [0, 0, 0]], []))
    np.testing.assert_array_equal(out["uvs"], [[0, 0], [1, 1], [0.5, 0.5]])


def test_spherical_octahedron(mesh_dict):
    """Y is the polar axis (v from 0 at the bottom to 1 at the top); u runs around Y starting from -x."""
    p = [[0, 1, 0], [0, -1, 0], [1, 0, 0], [0, 0, 1], [0, 0, -1], [-1, 0, 0]]
    out = m.uv_spherical_unwrap_py(mesh_dict(p, [0, 2, 3]))
    np.testing.assert_array_equal(out["uvs"][:, 1], [1, 0, 0.5, 0.5, 0.5, 0.5])
    np.testing.assert_array_equal(out["uvs"][2:, 0], [0.5, 0.75, 0.25, 1.0])


def test_spherical_uses_the_largest_half_extent(mesh_dict):
    """On a 2 x 1 x 2 box the radius is 1, so the top face sits at v = 2/3, not 1."""
    box = [[x, y, z] for x in (-1, 1) for y in (-0.5, 0.5) for z in (-1, 1)]
    out = m.uv_spherical_unwrap_py(mesh_dict(box, []))
    top = np.array(box)[:, 1] > 0
    np.testing.assert_allclose(out["uvs"][top, 1], 2 / 3, rtol=1e-6)


NAN = float("nan")


@pytest.mark.parametrize(
    "fn, positions, uvs",
    [
        (m.uv_planar_unwrap_py, [[0, 0, 0], [NAN, 1, 0], [2, 2, 0]], [[0, 0], [NAN, 0.5], [1, 1]]),
        (m.uv_planar_unwrap_py, [[NAN, 0, 0], [0, 1, 0], [2, 2, 0]], [[NAN, 0], [NAN, 0.5], [NAN, 1]]),
        (m.uv_spherical_unwrap_py, [[1, 1, 0], [0, NAN, 0], [-1, -1, 0]], [[0.5, 1], [0.5, NAN], [1, 0]]),
        (m.uv_spherical_unwrap_py, [[0, NAN, 0], [1, 1, 0], [-1, -1, 0]], [[0.5, NAN], [0.5, NAN], [1, NAN]]),
    ],
)
def test_nan_enters_the_box_only_from_the_first_position(mesh_dict, fn, positions, uvs):
    """A NaN in a later position is skipped by the box; one in the first position stays in that component."""
    np.testing.assert_array_equal(fn(mesh_dict(positions, []))["uvs"], uvs)


@pytest.mark.parametrize("fn, uv", [(m.uv_planar_unwrap_py, [0, 0]), (m.uv_spherical_unwrap_py, [0.5, 0.5])])
def test_single_and_no_vertex(mesh_dict, fn, uv):
    """One vertex gets a fixed uv (extents floored, no division by zero); no vertices give (0, 2) uvs."""
    np.testing.assert_array_equal(fn(mesh_dict([[3, 4, 5]], []))["uvs"], [uv])
    empty = fn(mesh_dict(np.zeros((0, 3)), []))
    assert empty["uvs"].shape[0] == 0 and empty["vertex_count"] == 0


@pytest.mark.parametrize("fn", [m.uv_planar_unwrap_py, m.uv_spherical_unwrap_py])
def test_only_uvs_change(quad, fn, mesh_keys):
    """Input uvs of another count are replaced by exactly N; everything else comes back unchanged."""
    quad["uvs"] = np.zeros((2, 2), np.float32)
    before = {k: v.copy() for k, v in quad.items()}
    out = fn(quad)
    assert list(out) == mesh_keys
    assert out["uvs"].shape == (4, 2)
    for key in ("positions", "normals", "tangents", "indices"):
        np.testing.assert_array_equal(out[key], quad[key])
    for key, value in before.items():
        np.testing.assert_array_equal(quad[key], value)


def test_argument_errors(quad):
    """mesh must be a dict and axis a non-negative integer; mesh conversion errors pass through."""
    with pytest.raises(TypeError, match="^argument 'mesh': "):
        m.uv_planar_unwrap_py([quad])
    with pytest.raises(TypeError, match="^argument 'axis': "):
        m.uv_planar_unwrap_py(quad, "x")
    with pytest.raises(OverflowError, match="^can't convert negative int to unsigned$"):
        m.uv_planar_unwrap_py(quad, -1)
    with pytest.raises(TypeError, match="^argument 'mesh': "):
        m.uv_spherical_unwrap_py(mesh=None)
    quad["uvs"] = np.zeros((4, 3), np.float32)
    with pytest.raises(ValueError, match=r"^uvs array must have shape \(N, 2\)$"):
        m.uv_spherical_unwrap_py(quad)
    assert m.uv_planar_unwrap_py.__text_signature__ == "(mesh, axis=None)"
    assert m.uv_spherical_unwrap_py.__text_signature__ == "(mesh)"
