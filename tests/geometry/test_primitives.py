"""Primitive generators (geometry_generate_primitive_py) and grid_generate."""

import math

import numpy as np
import pytest
from geometry_support import assert_closed_outward, assert_mesh_dict, assert_normals_agree_with_winding

from mervane import _mervane as m


def prim(kind, **params):
    return m.geometry_generate_primitive_py(kind, params or None)


# ---- geometry_generate_primitive_py -----------------------------------------------------------


@pytest.mark.parametrize(
    "kind,params,vertices,triangles",
    [
        ("plane", {}, 4, 2),
        ("plane", {"resolution": (3, 2)}, 12, 12),
        ("plane", {"resolution": (0, 0)}, 4, 2),
        ("cube", {}, 24, 12),
        ("sphere", {}, 17 * 33, 1024),
        ("sphere", {"rings": 1, "radial_segments": 0}, 3 * 4, 12),
        ("cylinder", {}, 66 + 68, 64 + 64),
        ("cylinder", {"include_caps": False}, 66, 64),
        ("cylinder", {"radial_segments": 2, "height_segments": 0}, 8 + 10, 6 + 6),
        ("cone", {}, 66 + 34, 64 + 32),
        ("cone", {"include_caps": False, "height_segments": 3}, 4 * 33, 192),
        ("torus", {}, 33 * 13, 32 * 12 * 2),
        ("torus", {"radial_segments": 1, "tube_segments": 1}, 16, 18),
        ("text", {}, 0, 0),
        ("text3d", {}, 0, 0),
    ],
)
def test_counts_and_dict_layout(kind, params, vertices, triangles):
    """Each primitive has its vertex and triangle counts (segment counts raised to their minimums)."""
    d = prim(kind, **params)
    assert_mesh_dict(d, vertices, triangles)
    assert d["tangents"].shape == (0, 4)


@pytest.mark.parametrize("kind", ["Sphere", "CUBE", "Box", "Text3D", "tOrUs"])
def test_kind_is_matched_without_ascii_case(kind):
    """Kind names match in any ASCII letter case."""
    assert prim(kind) is not None


@pytest.mark.parametrize("kind", ["", "capsule", "sphére", "cube "])
def test_unsupported_kind_fails_before_params_are_read(kind):
    """An unknown kind is a ValueError naming it lower-cased, even with bad params."""
    with pytest.raises(ValueError, match="^unsupported primitive: " + kind.lower() + "$"):
        m.geometry_generate_primitive_py(kind, {"radius": "bad"})


@pytest.mark.parametrize(
    "params,error",
    [
        ({"tube_radius": "wide"}, TypeError),
        ({"radius": None}, TypeError),
        ({"resolution": [2, 2]}, TypeError),
        ({"resolution": (2, 2, 2)}, ValueError),
        ({"radial_segments": -1}, OverflowError),
        ({"rings": 2**32}, OverflowError),
        ({"include_caps": 1}, TypeError),
    ],
)
def test_every_param_is_converted_whatever_the_kind(params, error):
    """A bad value under any key fails, even a key the cube does not use."""
    with pytest.raises(error):
        m.geometry_generate_primitive_py("cube", params)


@pytest.mark.parametrize("args", [(3,), ("cube", [1]), ("cube", 5)])
def test_argument_types(args):
    """kind must be a str and params None or a dict."""
    name = "kind" if len(args) == 1 else "params"
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        m.geometry_generate_primitive_py(*args)


def test_dict_subclass_params_are_read():
    """params may be a dict subclass."""

    class P(dict):
        pass

    assert prim("sphere")["vertex_count"] != m.geometry_generate_primitive_py("sphere", P(rings=4))["vertex_count"]


@pytest.mark.parametrize("kind", ["cube", "sphere", "cylinder", "cone", "torus"])
def test_solids_are_closed_and_face_outward(kind):
    """Closed primitives are watertight, winding-consistent, of positive volume, wound like their normals."""
    d = prim(kind)
    assert_closed_outward(d)
    assert_normals_agree_with_winding(d)


@pytest.mark.parametrize(
    "kind,params,volume",
    [
        ("cube", {}, 1.0),
        ("cylinder", {"radial_segments": 256}, math.pi * 0.25),
        ("cone", {"radial_segments": 256, "height_segments": 4}, math.pi * 0.25 / 3),
        ("sphere", {"radial_segments": 256, "rings": 128}, 4 / 3 * math.pi * 0.125),
        ("torus", {"radial_segments": 256, "tube_segments": 64}, 2 * math.pi**2 * 0.35 * 0.15**2),
    ],
)
def test_volumes_match_the_shapes(kind, params, volume):
    """Fine tessellations enclose the volume of the ideal shape (trimesh)."""
    assert_closed_outward(prim(kind, **params), volume=volume, rel=2e-3)


@pytest.mark.parametrize("kind", ["cube", "sphere", "cylinder", "cone", "torus", "plane"])
def test_defaults_fit_the_unit_box_with_unit_normals(kind):
    """Every default primitive lies in [-0.5, 0.5]^3 and has unit normals."""
    d = prim(kind)
    assert np.abs(d["positions"]).max() <= 0.5 + 1e-6
    np.testing.assert_allclose(np.linalg.norm(d["normals"], axis=1), 1.0, atol=1e-6)


def test_plane_lies_in_xy_and_faces_plus_z():
    """The plane: z = 0, normals (0, 0, 1), triangles counter-clockwise seen from +Z, uv v flipped."""
    d = prim("plane", resolution=(2, 1))
    assert (d["positions"][:, 2] == 0).all()
    assert (d["normals"] == [0, 0, 1]).all()
    assert_normals_agree_with_winding(d)
    np.testing.assert_allclose(d["positions"][0], [-0.5, -0.5, 0])
    np.testing.assert_allclose(d["uvs"][0], [0, 1])
    np.testing.assert_array_equal(d["indices"][:6], [0, 4, 3, 0, 1, 4])


def test_sphere_poles_and_seam():
    """Ring 0 is the north pole, duplicated per segment; the seam column repeats the first."""
    d = prim("sphere")
    np.testing.assert_allclose(d["positions"][:33], np.tile([0, 0.5, 0], (33, 1)), atol=1e-7)
    np.testing.assert_allclose(d["normals"][:33], np.tile([0, 1, 0], (33, 1)), atol=1e-7)
    np.testing.assert_allclose(d["positions"][33 * 16 :], np.tile([0, -0.5, 0], (33, 1)), atol=1e-6)
    np.testing.assert_allclose(d["positions"][33], d["positions"][65], atol=1e-6)


def test_zero_radius_sphere_collapses_with_zero_normals():
    """Radius 0: every position at the origin and every normal (0, 0, 0)."""
    d = prim("sphere", radius=0.0)
    assert not d["positions"].any() and not d["normals"].any()


def test_torus_radii_have_upper_limits():
    """Ring radius is capped at 0.35 and tube radius at 0.15."""
    a, b = prim("torus", radius=1.0, tube_radius=0.5), prim("torus")
    np.testing.assert_array_equal(a["positions"], b["positions"])
    r = np.hypot(b["positions"][:, 0], b["positions"][:, 2])
    assert r.max() == pytest.approx(0.5, abs=1e-6) and r.min() == pytest.approx(0.2, abs=1e-6)


@pytest.mark.parametrize(
    "kind,params,message",
    [
        ("sphere", {"radius": -0.5}, "radius must be a non-negative number, got -0.5"),
        ("cylinder", {"radius": float("nan")}, "radius must be a non-negative number, got NaN"),
        ("torus", {"tube_radius": -1.0}, "tube_radius must be a non-negative number, got -1.0"),
    ],
)
def test_negative_or_nan_radius_is_refused(kind, params, message):
    """A radius the kind uses must be a non-negative number; the message names it and its value."""
    with pytest.raises(ValueError, match=f"^{message}$"):
        prim(kind, **params)


def test_radius_of_a_kind_that_ignores_it_is_not_checked():
    """The cube ignores radius, so a negative one is no error."""
    assert prim("cube", radius=-1.0)["vertex_count"] == 24


@pytest.mark.parametrize(
    "kind,params",
    [
        ("plane", {"resolution": (65535, 65535)}),
        ("sphere", {"rings": 2**31, "radial_segments": 2**31}),
        ("torus", {"radial_segments": 2**32 - 1, "tube_segments": 2**32 - 1}),
        ("cylinder", {"radial_segments": 2**32 - 1}),
    ],
)
def test_oversized_primitives_are_refused_before_allocating(kind, params):
    """Counts beyond the mesh limits are a ValueError, not a crash or wrapped indices."""
    with pytest.raises(ValueError, match="limit"):
        prim(kind, **params)


# ---- grid_generate ---------------------------------------------------------------------------


def test_grid_two_by_two():
    """The 2 x 2 grid: centred positions, uvs, and two triangles facing +Y."""
    pos, uv, idx = m.grid_generate(2, 2, (1.0, 1.0))
    np.testing.assert_array_equal(pos, [[-0.5, 0, -0.5], [0.5, 0, -0.5], [-0.5, 0, 0.5], [0.5, 0, 0.5]])
    np.testing.assert_array_equal(uv, [[0, 0], [1, 0], [0, 1], [1, 1]])
    np.testing.assert_array_equal(idx, [0, 3, 1, 0, 2, 3])
    assert (pos.dtype, uv.dtype, idx.dtype) == (np.float32, np.float32, np.uint32)


@pytest.mark.parametrize("origin", ["min", "MIN", "Origin", "mincorner"])
def test_grid_min_corner_origins(origin):
    """The min-corner spellings put vertex 0 at the origin."""
    pos, _, _ = m.grid_generate(2, 2, (1.0, 1.0), origin)
    np.testing.assert_array_equal(pos, [[0, 0, 0], [1, 0, 0], [0, 0, 1], [1, 0, 1]])


def test_grid_covers_every_cell_facing_up():
    """Every cell is covered by two up-facing triangles that tile it without overlap."""
    pos, _, idx = m.grid_generate(5, 4, (2.0, 0.5), None)
    assert pos.shape == (20, 3) and idx.shape == (6 * 4 * 3,)
    d = {"positions": pos, "indices": idx}
    from geometry_support import face_normals

    fn = face_normals(d)
    assert (fn[:, 1] > 0).all() and np.allclose(fn[:, [0, 2]], 0)
    assert np.abs(fn[:, 1]).sum() / 2 == pytest.approx(8.0 * 1.5)
    np.testing.assert_array_equal(np.unique(pos[:, 0]), [-4, -2, 0, 2, 4])


@pytest.mark.parametrize(
    "args,message",
    [
        ((1, 5, (1.0, 1.0), "corner"), "nx and nz must be >= 2"),
        ((3, 0, (1.0, 1.0)), "nx and nz must be >= 2"),
        ((2, 2, (1.0, 1.0), "corner"), "origin must be 'center' or 'min'"),
        ((2, 2, (0.0, 1.0), "bad"), "origin must be 'center' or 'min'"),
        ((2, 2, (1.0, 0.0)), r"spacing must be > 0"),
        ((2, 2, (-1.0, 1.0)), r"spacing must be > 0"),
        ((2, 2, (1.0, float("nan"))), r"spacing must be > 0"),
        ((65537, 65537, (1.0, 1.0)), "limit"),
    ],
)
def test_grid_checks_in_order(args, message):
    """nx/nz, then origin, then spacing, then size: each a RuntimeError."""
    with pytest.raises(RuntimeError, match=message):
        m.grid_generate(*args)


@pytest.mark.parametrize(
    "args,error",
    [((2, 2), TypeError), ((2, 2, [1.0, 1.0]), TypeError), ((2, 2, (1.0,)), ValueError), ((-1, 2, (1.0, 1.0)), OverflowError)],
)
def test_grid_argument_conversion(args, error):
    """spacing is required and must be a 2-tuple; nx must fit an unsigned 32-bit value."""
    with pytest.raises(error):
        m.grid_generate(*args)


def test_grid_signature():
    """The text signature shows the defaults."""
    assert m.grid_generate.__text_signature__ == "(nx, nz, spacing=(1.0,1.0), origin='center')"
