"""Centre, scale, flip, swap and bounds on mesh dicts."""

import math

import numpy as np
import pytest

from mervane import _mervane as m

TRANSFORMS = [
    (m.geometry_transform_center_py, ()),
    (m.geometry_transform_scale_py, ((2.0, 2.0, 2.0),)),
    (m.geometry_transform_flip_axis_py, (0,)),
    (m.geometry_transform_swap_axes_py, (0, 2)),
]


def test_center_moves_the_box_centre_and_returns_the_old_one(quad, mesh_keys):
    """Default target is the origin; only positions move; the input dict is untouched."""
    before = {k: v.copy() for k, v in quad.items()}
    out, centre = m.geometry_transform_center_py(quad)
    assert list(out) == mesh_keys
    assert centre == (0.5, 0.5, 0.0)
    np.testing.assert_array_equal(out["positions"], quad["positions"] - [0.5, 0.5, 0])
    for key in ("normals", "uvs", "tangents", "indices"):
        np.testing.assert_array_equal(out[key], quad[key])
    for key, value in before.items():
        np.testing.assert_array_equal(quad[key], value)

    out, centre = m.geometry_transform_center_py(quad, (1.0, 2.0, 3.0))
    assert centre == (0.5, 0.5, 0.0)
    np.testing.assert_array_equal(out["positions"][0], [0.5, 1.5, 3.0])


def test_center_single_vertex_and_already_centred(mesh_dict):
    """A lone vertex moves onto the target; a mesh already centred on the target stays bit for bit."""
    out, centre = m.geometry_transform_center_py(mesh_dict([[3, -4, 5]], []), target=(1, 1, 1))
    assert centre == (3.0, -4.0, 5.0)
    assert out["positions"].tolist() == [[1.0, 1.0, 1.0]]
    p = [[0.1, 0.2, 0.3], [0.7, 0.9, 1.3]]
    c = tuple(float(v) for v in (np.float32(p[0]) + np.float32(p[1])) * np.float32(0.5))
    out, centre = m.geometry_transform_center_py(mesh_dict(p, []), c)
    assert centre == c
    np.testing.assert_array_equal(out["positions"], np.float32(p))


@pytest.mark.parametrize(
    "scale, pivot, positions, normals, indices, flipped",
    [
        ((2, 2, 2), (1, 0, 0), [[1, 0, 0], [3, 2, 0], [1, 2, 0]], [[0, 0, 1]] * 3, [0, 1, 2], False),
        ((-1, 1, 1), None, [[-1, 0, 0], [-2, 1, 0], [-1, 1, 0]], [[0, 0, 1]] * 3, [0, 2, 1], True),
        ((-1, -1, 1), None, [[-1, 0, 0], [-2, -1, 0], [-1, -1, 0]], [[0, 0, 1]] * 3, [0, 1, 2], False),
        ((1, 1, -3), None, [[1, 0, 0], [2, 1, 0], [1, 1, 0]], [[0, 0, -1]] * 3, [0, 2, 1], True),
    ],
)
def test_scale(mesh_dict, scale, pivot, positions, normals, indices, flipped):
    """Positions scale about the pivot, normals follow the inverse transpose, mirroring reverses winding."""
    tri = mesh_dict([[1, 0, 0], [2, 1, 0], [1, 1, 0]], [0, 1, 2], normals=[[0, 0, 1]] * 3,
                    tangents=[[1, 0, 0, 1]] * 3)
    out, did_flip = m.geometry_transform_scale_py(tri, scale, pivot)
    assert did_flip is flipped
    np.testing.assert_array_equal(out["positions"], positions)
    np.testing.assert_array_equal(out["normals"], normals)
    assert out["indices"].tolist() == indices
    np.testing.assert_array_equal(out["tangents"], tri["tangents"])


@pytest.mark.parametrize(
    "scale, text",
    [
        ((0.0, 1.0, 1.0), "scale components must be non-zero for mesh scaling"),
        ((1.0, 1.0, 1e-9), "scale components must be non-zero for mesh scaling"),
        ((0.001, 0.001, 0.001), "transform matrix must be non-singular for mesh operations"),
    ],
)
def test_degenerate_scales(quad, scale, text):
    """A tiny factor or a tiny determinant is a ValueError."""
    with pytest.raises(ValueError, match=f"^{text}$"):
        m.geometry_transform_scale_py(quad, scale)


def test_flip_mirrors_and_twice_restores(quad):
    """Flipping negates one coordinate of positions and normals, reverses winding, and is its own inverse."""
    out, flag = m.geometry_transform_flip_axis_py(quad, 2)
    assert flag is True
    np.testing.assert_array_equal(out["normals"], [[0, 0, -1]] * 4)
    assert out["indices"].tolist() == [0, 2, 1, 0, 3, 2]
    np.testing.assert_array_equal(out["tangents"], quad["tangents"])
    back, _ = m.geometry_transform_flip_axis_py(out, axis=2)
    np.testing.assert_array_equal(back["positions"], quad["positions"])
    np.testing.assert_array_equal(back["indices"], quad["indices"])


def test_swap(quad):
    """Swapping exchanges coordinates in positions and normals and reverses winding; equal axes change nothing."""
    out, swapped = m.geometry_transform_swap_axes_py(quad, 0, 2)
    assert swapped is True
    np.testing.assert_array_equal(out["positions"], quad["positions"][:, [2, 1, 0]])
    np.testing.assert_array_equal(out["normals"], [[1, 0, 0]] * 4)
    assert out["indices"].tolist() == [0, 2, 1, 0, 3, 2]
    np.testing.assert_array_equal(out["tangents"], quad["tangents"])
    same, swapped = m.geometry_transform_swap_axes_py(quad, axis_a=1, axis_b=1)
    assert swapped is False
    for key in ("positions", "normals", "indices"):
        np.testing.assert_array_equal(same[key], quad[key])


def test_bounds(mesh_dict):
    """Min and max per component skip NaN unless NaN everywhere; no positions gives None."""
    nan = float("nan")
    lo, hi = m.geometry_transform_bounds_py(mesh_dict([[nan, 1, nan], [2, nan, nan], [-1, 3, nan]], []))
    assert lo[:2] == (-1.0, 1.0) and hi[:2] == (2.0, 3.0)
    assert math.isnan(lo[2]) and math.isnan(hi[2])
    assert m.geometry_transform_bounds_py(mesh_dict([[1, 2, 3]], [])) == ((1.0, 2.0, 3.0), (1.0, 2.0, 3.0))
    assert m.geometry_transform_bounds_py(mesh_dict(np.zeros((0, 3)), [])) is None


def test_empty_mesh(mesh_dict):
    """Centring an empty mesh fails; the other transforms return it empty with its (0, k) shapes."""
    empty = mesh_dict(np.zeros((0, 3)), [])
    with pytest.raises(ValueError, match="^mesh has no positions to center$"):
        m.geometry_transform_center_py(empty)
    out, _ = m.geometry_transform_swap_axes_py(empty, 0, 1)
    assert out["vertex_count"] == 0 and out["positions"].shape[0] == 0


def test_missing_normals_stay_missing(mesh_dict):
    """A mesh without normals comes back without normals from every transform."""
    tri = mesh_dict([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2])
    for fn, extra in TRANSFORMS:
        out, _ = fn(tri, *extra)
        assert out["normals"].shape[0] == 0, fn.__name__


@pytest.mark.parametrize(
    "fn, args, exc, text",
    [
        (m.geometry_transform_center_py, ([],), TypeError, "^argument 'mesh': "),
        (m.geometry_transform_center_py, ("Q", [1, 2, 3]), TypeError, "^argument 'target': "),
        (m.geometry_transform_center_py, ("Q", (1, 2)), ValueError, "^expected tuple of length 3, but got tuple of length 2$"),
        (m.geometry_transform_scale_py, ("Q", (1, "a", 3)), TypeError, "^argument 'scale': "),
        (m.geometry_transform_scale_py, ("Q", (1, 1, 1), [0, 0, 0]), TypeError, "^argument 'pivot': "),
        (m.geometry_transform_flip_axis_py, ("Q", 1.0), TypeError, "^argument 'axis': "),
        (m.geometry_transform_flip_axis_py, ("Q", -1), OverflowError, "^can't convert negative int to unsigned$"),
        (m.geometry_transform_flip_axis_py, ("Q", 3), ValueError, r"^axis index must be 0 \(x\), 1 \(y\), or 2 \(z\)$"),
        (m.geometry_transform_swap_axes_py, ("Q", 0, 3), ValueError, r"^axis index must be 0 \(x\), 1 \(y\), or 2 \(z\)$"),
        (m.geometry_transform_swap_axes_py, ("Q", 2**64, 0), OverflowError, "^int too big to convert$"),
        (m.geometry_transform_swap_axes_py, ("Q", 0, -2), OverflowError, "^can't convert negative int to unsigned$"),
        (m.geometry_transform_bounds_py, ({"indices": np.zeros(0, np.uint32)},), ValueError, "^mesh dict missing 'positions'$"),
        (m.geometry_transform_flip_axis_py, ({"positions": np.zeros((1, 3), np.float32)}, 0), ValueError,
         "^mesh dict missing 'indices'$"),
    ],
)
def test_argument_errors(quad, fn, args, exc, text):
    """Conversion errors name their argument (TypeError) or not (length, the interpreter's overflow); then mesh
    and own checks."""
    args = tuple(quad if a == "Q" else a for a in args)
    with pytest.raises(exc, match=text):
        fn(*args)


def test_text_signatures():
    """Each function shows its parameters."""
    assert m.geometry_transform_center_py.__text_signature__ == "(mesh, target=None)"
    assert m.geometry_transform_scale_py.__text_signature__ == "(mesh, scale, pivot=None)"
    assert m.geometry_transform_flip_axis_py.__text_signature__ == "(mesh, axis)"
    assert m.geometry_transform_swap_axes_py.__text_signature__ == "(mesh, axis_a, axis_b)"
    assert m.geometry_transform_bounds_py.__text_signature__ == "(mesh)"
