"""geometry_instance_mesh_py and its GPU stub."""

import numpy as np
import pytest

from geometry_support import MESH_KEYS, make_mesh

from mervane import _mervane as m

IDENTITY = np.eye(4, dtype=np.float32).reshape(16)


def rows(*transforms):
    return np.array(transforms, dtype=np.float32).reshape(-1, 16)


def test_identity_returns_the_base_mesh(quad):
    """One identity row reproduces the base mesh (normals renormalised)."""
    quad["normals"] = quad["normals"] * 3
    out = m.geometry_instance_mesh_py(quad, rows(IDENTITY))
    assert list(out) == list(MESH_KEYS)
    np.testing.assert_array_equal(out["positions"], quad["positions"])
    np.testing.assert_array_equal(out["normals"], [[0, 0, 1]] * 4)
    np.testing.assert_array_equal(out["uvs"], quad["uvs"])
    assert out["indices"].tolist() == quad["indices"].tolist()


def test_copies_are_offset(quad):
    """Two rows, identity and a shift by 5 in x: the second copy moves and its indices rise by V."""
    shifted = IDENTITY.copy()
    shifted[3] = 5
    out = m.geometry_instance_mesh_py(quad, rows(IDENTITY, shifted))
    assert (out["vertex_count"], out["triangle_count"]) == (8, 4)
    np.testing.assert_array_equal(out["positions"][4:], quad["positions"] + [5, 0, 0])
    assert out["indices"].tolist() == [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]


@pytest.mark.parametrize(
    "block, normal",
    [
        (np.diag([2, 2, 2]), [0, 0, 1]),
        (np.zeros((3, 3)), [0, 0, 0]),
        ([[0, -1, 0], [1, 0, 0], [0, 0, 1]], [0, 0, 1]),
        ([[1, 0, 0], [0, 0, -1], [0, 1, 0]], [0, -1, 0]),
    ],
)
def test_normals_and_tangents(quad, block, normal):
    """Normals follow the inverse transpose (zero for a singular block); tangents are copied untouched."""
    t = np.eye(4, dtype=np.float32)
    t[:3, :3] = block
    t[:3, 3] = [1, 2, 3]
    out = m.geometry_instance_mesh_py(quad, rows(t))
    np.testing.assert_allclose(out["positions"], quad["positions"] @ np.asarray(block, np.float32).T + [1, 2, 3])
    np.testing.assert_allclose(out["normals"], [normal] * 4, atol=1e-7)
    np.testing.assert_array_equal(out["tangents"], quad["tangents"])


def test_strided_and_transposed_transforms(quad):
    """Transform rows are read through the array's strides; the bottom row is ignored."""
    shifted = IDENTITY.copy()
    shifted[7] = -3
    shifted[12:] = [9, 9, 9, 9]
    table = np.ascontiguousarray(rows(IDENTITY, shifted).T)  # (16, 2)
    out = m.geometry_instance_mesh_py(quad, table.T)
    np.testing.assert_array_equal(out["positions"][4:], quad["positions"] + [0, -3, 0])
    every_other = rows(shifted, IDENTITY, shifted)[::2]
    out = m.geometry_instance_mesh_py(quad, every_other)
    assert out["vertex_count"] == 8 and out["positions"][0, 1] == -3


def test_no_rows_and_missing_attributes(quad):
    """Zero rows give an empty mesh; attributes the base lacks stay empty in the result."""
    out = m.geometry_instance_mesh_py(quad, np.zeros((0, 16), np.float32))
    assert (out["vertex_count"], out["triangle_count"]) == (0, 0)
    bare = make_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2])
    out = m.geometry_instance_mesh_py(bare, rows(IDENTITY, IDENTITY))
    assert out["vertex_count"] == 6
    assert out["normals"].shape[0] == out["uvs"].shape[0] == out["tangents"].shape[0] == 0


def test_oversized_output_is_refused():
    """A result beyond the mesh size limit is a ValueError instead of a huge allocation."""
    big = make_mesh(np.zeros((1 << 20, 3)), [])
    transforms = np.broadcast_to(IDENTITY, (1 << 10, 16))
    with pytest.raises(ValueError, match="limit"):
        m.geometry_instance_mesh_py(big, transforms)


@pytest.mark.parametrize(
    "transforms, exc, text",
    [
        (np.zeros((2, 12), np.float32), ValueError, r"^transforms must have shape \(N,16\) row-major 4x4$"),
        (np.zeros((2, 16), np.float64), TypeError, "^argument 'transforms': "),
        (np.zeros(16, np.float32), TypeError, "^argument 'transforms': "),
    ],
)
def test_transform_errors(quad, transforms, exc, text):
    """Wrong width is a ValueError; another dtype or rank is a TypeError naming the argument."""
    with pytest.raises(exc, match=text):
        m.geometry_instance_mesh_py(quad, transforms)


def test_shape_is_checked_before_the_mesh():
    """The transforms' width is checked before the mesh dict is converted."""
    with pytest.raises(ValueError, match="^transforms must have shape"):
        m.geometry_instance_mesh_py({}, np.zeros((1, 4), np.float32))
    with pytest.raises(ValueError, match="^mesh dict missing 'positions'$"):
        m.geometry_instance_mesh_py({}, np.zeros((1, 16), np.float32))


def test_gpu_stub():
    """The stub accepts any dict and 2-D float32 array and always answers False."""
    assert m.geometry_instance_mesh_gpu_stub_py({}, np.zeros((0, 3), np.float32)) is False
    assert m.geometry_instance_mesh_gpu_stub_py(_mesh={"x": 1}, _transforms=np.zeros((2, 16), np.float32)) is False
    with pytest.raises(TypeError, match="^argument '_mesh': "):
        m.geometry_instance_mesh_gpu_stub_py([], np.zeros((1, 16), np.float32))
    with pytest.raises(TypeError, match="^argument '_transforms': "):
        m.geometry_instance_mesh_gpu_stub_py({}, np.zeros(16, np.float32))


def test_documentation():
    """Both functions carry their signature and documentation text."""
    assert m.geometry_instance_mesh_py.__text_signature__ == "(mesh, transforms)"
    assert m.geometry_instance_mesh_py.__doc__ == "Instance a base mesh by a list of 4x4 row-major transforms."
    assert m.geometry_instance_mesh_gpu_stub_py.__text_signature__ == "(_mesh, _transforms)"
    assert m.geometry_instance_mesh_gpu_stub_py.__doc__ == (
        "Stub for GPU instancing (draw indirect) path.\nReturns False to indicate CPU fallback should be used.")
