"""Per-vertex tangents: geometry_generate_tangents_py and geometry_attach_tangents_py."""

import numpy as np
import pytest
from geometry_support import MESH_KEYS, make_mesh

from mervane import _mervane as m

QUAD_P = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]
QUAD_I = [0, 1, 2, 0, 2, 3]
UP = [[0, 0, 1]] * 4
DEFAULT = [1, 0, 0, 1]


def quad(uvs=None, normals=UP, positions=QUAD_P, indices=QUAD_I):
    if uvs is None:
        uvs = np.asarray(positions, np.float32)[:, :2]
    return make_mesh(positions, indices, normals=normals, uvs=uvs)


@pytest.mark.parametrize(
    "uvs,expected",
    [
        (None, [1, 0, 0, 1]),
        ([[1, 0], [0, 0], [0, 1], [1, 1]], [-1, 0, 0, -1]),
        ([[0, 0], [0, 1], [-1, 1], [-1, 0]], [0, -1, 0, 1]),
    ],
)
def test_tangents_follow_the_uv_directions(uvs, expected):
    """u along +x gives (1, 0, 0, +1); mirrored u gives (-1, 0, 0, -1); u along -y with v along +x gives (0, -1, 0, +1)."""
    t = m.geometry_generate_tangents_py(quad(uvs))
    assert t.dtype == np.float32 and t.shape == (4, 4)
    np.testing.assert_allclose(t, [expected] * 4, atol=1e-6)


def test_tangents_are_orthogonal_to_tilted_normals():
    """Gram-Schmidt: each tangent is unit length and perpendicular to its normal."""
    normals = np.array([[0.3, 0.2, 1.0]] * 4, np.float32)
    normals /= np.linalg.norm(normals, axis=1, keepdims=True)
    t = m.geometry_generate_tangents_py(quad(normals=normals))
    np.testing.assert_allclose(np.linalg.norm(t[:, :3], axis=1), 1, atol=1e-6)
    np.testing.assert_allclose(np.einsum("ij,ij->i", t[:, :3], normals), 0, atol=1e-6)


@pytest.mark.parametrize(
    "mesh",
    [
        make_mesh(QUAD_P, QUAD_I, normals=UP),
        make_mesh(QUAD_P, QUAD_I, uvs=np.float32(QUAD_P)[:, :2]),
        quad(uvs=[[0, 0], [1, 1], [2, 2], [3, 3]]),
        make_mesh(QUAD_P + [[5, 5, 5]], QUAD_I, normals=UP + [[0, 0, 1]], uvs=[[0, 0], [1, 0], [1, 1], [0, 1], [9, 9]]),
    ],
    ids=["no uvs", "no normals", "collinear uvs", "unused vertex"],
)
def test_default_tangent_where_nothing_defines_one(mesh):
    """Without uvs or normals, for degenerate uvs and for unused vertices the tangent is (1, 0, 0, 1)."""
    t = m.geometry_generate_tangents_py(mesh)
    unused_only = len(mesh["positions"]) == 5
    np.testing.assert_array_equal(t[4:] if unused_only else t, [DEFAULT] * (1 if unused_only else 4))


def test_empty_mesh_gives_an_empty_tangent_array():
    """No vertices: a (0, 4) float32 array."""
    t = m.geometry_generate_tangents_py(make_mesh(np.zeros((0, 3)), []))
    assert t.shape == (0, 4) and t.dtype == np.float32


def test_attach_fills_the_dict_tangents():
    """geometry_attach_tangents_py returns the whole mesh dict with (N, 4) tangents, the rest unchanged."""
    q = quad()
    d = m.geometry_attach_tangents_py(q)
    assert list(d) == MESH_KEYS
    np.testing.assert_array_equal(d["tangents"], m.geometry_generate_tangents_py(q))
    for key in ["positions", "normals", "uvs", "indices"]:
        np.testing.assert_array_equal(d[key], q[key])


@pytest.mark.parametrize("fn", [m.geometry_generate_tangents_py, m.geometry_attach_tangents_py])
def test_tangent_errors(fn):
    """Not a dict: the argument TypeError; an index out of range: IndexError."""
    with pytest.raises(TypeError, match="argument 'mesh'"):
        fn([1])
    with pytest.raises(IndexError, match="out of range"):
        fn(quad(indices=[0, 1, 4]))
    assert fn.__text_signature__ == "(mesh)"
