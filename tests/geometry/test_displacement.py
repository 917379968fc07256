"""Height-map and procedural displacement with the normal rebuild."""

import numpy as np
import pytest
from geometry_support import make_mesh

from mervane import _mervane as m

SQUARE_P = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]
SQUARE_I = [0, 1, 2, 0, 2, 3]


def square(**kw):
    return make_mesh(SQUARE_P, SQUARE_I, normals=[[0, 0, 1]] * 4, **kw)


def hmap(rows):
    return np.asarray(rows, dtype=np.float32)


@pytest.mark.parametrize(
    "heights,scale,dz",
    [
        ([[2, 2], [2, 2]], 0.5, [1, 1, 1, 1]),
        ([[0, 1], [0, 1]], 3.0, [0, 3, 3, 0]),
        ([[0, 0], [1, 1]], 1.0, [0, 0, 1, 1]),
        ([[7]], 0.5, [3.5] * 4),
        ([[0, 1, 2], [3, 4, 5], [6, 7, 8]], 1.0, [0, 2, 8, 6]),
    ],
)
def test_heightmap_samples_by_planar_mapping(heights, scale, dz):
    """Columns follow x and rows follow y over the mesh's box; every vertex moves along +Z by height x scale."""
    d = m.geometry_displace_heightmap_py(square(), hmap(heights), scale)
    np.testing.assert_allclose(d["positions"][:, 2], dz, atol=1e-6)
    np.testing.assert_array_equal(d["positions"][:, :2], np.float32(SQUARE_P)[:, :2])


def test_heightmap_offset_is_normal_times_height_times_scale_in_single_precision():
    """The stored, unnormalised normal is multiplied by the height, then by the scale, in float32 (in that order)."""
    f = np.float32
    nz = f([0.9, 1.1, 1.0])
    mesh = make_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2], normals=[[0, 0, z] for z in nz])
    d = m.geometry_displace_heightmap_py(mesh, hmap([[0.7]]), 0.3)
    np.testing.assert_array_equal(d["positions"][:, 2], nz * f(0.7) * f(0.3))


def test_flat_mesh_keeps_its_rebuilt_normals():
    """A constant lift leaves the counter-clockwise square facing +Z."""
    d = m.geometry_displace_heightmap_py(square(), hmap([[2, 2], [2, 2]]), 0.5)
    np.testing.assert_allclose(d["normals"], [[0, 0, 1]] * 4)


def test_bilinear_interpolation_between_samples():
    """A vertex between samples gets the bilinear blend: the centre of [[0, 1], [2, 3]] is 1.5."""
    mesh = make_mesh(SQUARE_P + [[0.5, 0.5, 0]], [0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4], normals=[[0, 0, 1]] * 5)
    d = m.geometry_displace_heightmap_py(mesh, hmap([[0, 1], [2, 3]]), 1.0)
    assert d["positions"][4, 2] == pytest.approx(1.5)


def test_mesh_in_the_xz_plane_samples_the_first_row():
    """All y equal: the y extent is raised to 1e-8, v = 0, only row 0 is read."""
    mesh = make_mesh([[0, 0, 0], [1, 0, 0], [1, 0, 1]], [0, 2, 1], normals=[[0, 1, 0]] * 3)
    d = m.geometry_displace_heightmap_py(mesh, hmap([[1, 2], [50, 60]]), 1.0)
    np.testing.assert_allclose(d["positions"][:, 1], [1, 2, 2])


@pytest.mark.parametrize("uv_space,uvs,dz", [(True, [[1, 0], [0, 0], [0, 0], [1, 0]], [1, 0, 0, 1]), (True, None, [0, 1, 1, 0]), (False, [[1, 0]] * 4, [0, 1, 1, 0])])
def test_uv_space_uses_the_mesh_uvs_when_complete(uv_space, uvs, dz):
    """uv_space reads the mesh's own uvs; without a full uv set it falls back to the planar mapping."""
    mesh = square(uvs=uvs) if uvs is not None else square()
    d = m.geometry_displace_heightmap_py(mesh, hmap([[0, 1], [0, 1]]), 1.0, uv_space)
    np.testing.assert_allclose(d["positions"][:, 2], dz, atol=1e-6)


def test_strided_heightmap_is_read_in_logical_order():
    """The height map is copied row-major whatever its strides."""
    h = hmap([[0, 1], [0, 1]])
    a = m.geometry_displace_heightmap_py(square(), np.asfortranarray(h.T).T, 1.0)
    b = m.geometry_displace_heightmap_py(square(), h[:, ::-1][:, ::-1], 1.0)
    np.testing.assert_array_equal(a["positions"], b["positions"])
    np.testing.assert_allclose(a["positions"][:, 2], [0, 1, 1, 0])


def test_missing_normals_are_rebuilt_before_moving():
    """Without normals the vertices move along the rebuilt (0, 0, 1)."""
    d = m.geometry_displace_heightmap_py(make_mesh(SQUARE_P, SQUARE_I), hmap([[1]]), 2.0)
    np.testing.assert_allclose(d["positions"][:, 2], 2)


def test_unused_vertex_gets_the_default_normal():
    """A vertex no triangle uses ends with normal (0, 0, 1)."""
    mesh = make_mesh(SQUARE_P + [[3, 3, 3]], SQUARE_I, normals=[[0, 1, 0]] * 5)
    for d in [m.geometry_displace_heightmap_py(mesh, hmap([[0]]), 1.0), m.geometry_displace_procedural_py(mesh, 0.0, 1.0)]:
        np.testing.assert_array_equal(d["normals"][4], [0, 0, 1])


def test_procedural_pattern():
    """Each vertex moves along its normal by cos(f y) sin(f x) amplitude; tangents pass through."""
    rng = np.random.default_rng(5)
    p = rng.uniform(-2, 2, (5, 3)).astype(np.float32)
    n = np.tile(np.float32([0, 0, 1]), (5, 1))
    mesh = make_mesh(p, [0, 1, 2, 2, 3, 4], normals=n, tangents=np.ones((5, 4)))
    d = m.geometry_displace_procedural_py(mesh, 0.5, 2.0)
    expect = p[:, 2] + np.cos(2 * p[:, 1]) * np.sin(2 * p[:, 0]) * 0.5
    np.testing.assert_allclose(d["positions"][:, 2], expect, atol=1e-6)
    np.testing.assert_array_equal(d["tangents"], mesh["tangents"])


def test_procedural_zero_amplitude_only_rebuilds_normals():
    """Amplitude 0 leaves positions as they are and replaces the normals with rebuilt ones."""
    mesh = make_mesh(SQUARE_P, SQUARE_I, normals=[[1, 0, 0]] * 4)
    d = m.geometry_displace_procedural_py(mesh, 0.0, 3.0)
    np.testing.assert_array_equal(d["positions"], mesh["positions"])
    np.testing.assert_allclose(d["normals"], [[0, 0, 1]] * 4)


def test_empty_mesh_and_empty_heightmap():
    """An empty height map is refused only when there are vertices to move."""
    empty = make_mesh(np.zeros((0, 3)), [])
    assert m.geometry_displace_heightmap_py(empty, np.zeros((0, 0), np.float32), 1.0)["vertex_count"] == 0
    with pytest.raises(ValueError, match="heightmap must have at least one row and one column"):
        m.geometry_displace_heightmap_py(square(), np.zeros((0, 4), np.float32), 1.0)


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: m.geometry_displace_heightmap_py([], hmap([[1]]), 1.0), TypeError, "argument 'mesh'"),
        (lambda: m.geometry_displace_heightmap_py(square(), hmap([1, 2]), 1.0), TypeError, "argument 'heightmap'"),
        (lambda: m.geometry_displace_heightmap_py(square(), np.ones((2, 2)), 1.0), TypeError, "argument 'heightmap'"),
        (lambda: m.geometry_displace_heightmap_py(square(), hmap([[1]]), "x"), TypeError, "argument 'scale'"),
        (lambda: m.geometry_displace_heightmap_py(square(), hmap([[1]]), 1.0, 1), TypeError, "argument 'uv_space'"),
        (lambda: m.geometry_displace_heightmap_py({}, hmap([[1]]), 1.0), ValueError, "missing 'positions'"),
        (lambda: m.geometry_displace_procedural_py(square(), None, 1.0), TypeError, "argument 'amplitude'"),
        (lambda: m.geometry_displace_procedural_py(make_mesh(SQUARE_P, [0, 1, 7]), 1.0, 1.0), IndexError, "out of range"),
        (lambda: m.geometry_displace_heightmap_py(make_mesh(SQUARE_P, [9, 1, 2]), hmap([[1]]), 1.0), IndexError, "out of range"),
    ],
)
def test_displacement_errors(call, error, message):
    """Conversion errors name the argument; mesh errors and out-of-range indices are refused."""
    with pytest.raises(error, match=message):
        call()
