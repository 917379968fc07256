"""Thick polylines, ribbons and tubes swept along 3-D paths."""

import math

import numpy as np
import pytest
from geometry_support import assert_closed_outward, assert_mesh_dict, assert_normals_agree_with_winding

from mervane import _mervane as m


def path(*points):
    return np.asarray(points, dtype=np.float32).reshape(-1, 3)


STRAIGHT = path((0, 0, 0), (1, 0, 0))
CORNER = path((0, 0, 0), (1, 0, 0), (1, 1, 0))


# ---- thick polylines -------------------------------------------------------------------------


def test_straight_bevel_strip():
    """A two-point strip along +X: sides at y = -1 and +1, uvs, side normals, CCW from +Z."""
    d = m.geometry_generate_thick_polyline_py(STRAIGHT, 2.0, join_style="bevel")
    assert_mesh_dict(d, 4, 2)
    np.testing.assert_array_equal(d["positions"], [[0, -1, 0], [0, 1, 0], [1, -1, 0], [1, 1, 0]])
    np.testing.assert_array_equal(d["uvs"], [[0, 0], [0, 1], [1, 0], [1, 1]])
    np.testing.assert_array_equal(d["normals"], [[0, 1, 0]] * 4)
    np.testing.assert_array_equal(d["indices"], [0, 2, 3, 0, 3, 1])


@pytest.mark.parametrize("style", ["miter", "round", "bevel", None])
def test_strip_is_as_wide_as_asked_at_its_ends(style):
    """Every join style keeps the full width, not more, at the first and last point."""
    d = m.geometry_generate_thick_polyline_py(STRAIGHT, 2.0, None, style)
    np.testing.assert_allclose(d["positions"][:, 1], [-1, 1, -1, 1])


@pytest.mark.parametrize("style", ["miter", "round"])
def test_mitred_corner_keeps_the_width(style):
    """At a right-angle corner the offset reaches the miter point: both side lines stay 1 away."""
    d = m.geometry_generate_thick_polyline_py(CORNER, 2.0, join_style=style)
    np.testing.assert_allclose(d["positions"][2], [2, -1, 0], atol=1e-6)
    np.testing.assert_allclose(d["positions"][3], [0, 1, 0], atol=1e-6)


@pytest.mark.parametrize(
    "style,limit,scale",
    [("bevel", None, 1.0), ("Miter", None, 1.0), ("ROUND", None, 1.0), ("miter", 0.5, 1.0), ("miter", 1.2, 1.2)],
)
def test_corner_stretch_follows_style_and_limit(style, limit, scale):
    """Bevel (and any unknown name) does not stretch; the miter limit caps the stretch (below 1 counts as 1)."""
    d = m.geometry_generate_thick_polyline_py(CORNER, 2.0, None, style, limit)
    offset = d["positions"][3] - CORNER[1]
    assert np.linalg.norm(offset) == pytest.approx(scale, abs=1e-6)
    np.testing.assert_allclose(offset / np.linalg.norm(offset), [-math.sqrt(0.5), math.sqrt(0.5), 0], atol=1e-6)


def test_vertical_path_spreads_along_x():
    """A path along Z falls back to Y x t for its side: the strip spreads along X."""
    d = m.geometry_generate_thick_polyline_py(path((0, 0, 0), (0, 0, 1)), 2.0, join_style="bevel")
    np.testing.assert_allclose(d["positions"][:2], [[-1, 0, 0], [1, 0, 0]])
    np.testing.assert_allclose(d["normals"][0], [1, 0, 0])


def test_depth_offset_raises_z_only():
    """depth_offset is added to every z; uvs and normals are unchanged."""
    a = m.geometry_generate_thick_polyline_py(CORNER, 0.5)
    b = m.geometry_generate_thick_polyline_py(CORNER, 0.5, 0.25)
    np.testing.assert_allclose(b["positions"][:, 2], a["positions"][:, 2] + 0.25)
    np.testing.assert_array_equal(b["positions"][:, :2], a["positions"][:, :2])
    np.testing.assert_array_equal(b["normals"], a["normals"])


@pytest.mark.parametrize("rows", [0, 1])
def test_short_path_gives_an_empty_mesh(rows):
    """Fewer than two points: every array empty, no error."""
    d = m.geometry_generate_thick_polyline_py(np.zeros((rows, 3), np.float32), 1.0)
    assert d["positions"].shape == (0, 3) and d["indices"].size == 0 and d["triangle_count"] == 0


def test_strided_path_is_read_in_order():
    """A reversed, strided view is read point by point."""
    big = np.zeros((6, 4), np.float32)
    big[::2, :3] = CORNER[::-1]
    a = m.geometry_generate_thick_polyline_py(big[::2, :3][::-1], 1.0)
    b = m.geometry_generate_thick_polyline_py(CORNER, 1.0)
    np.testing.assert_array_equal(a["positions"], b["positions"])


@pytest.mark.parametrize(
    "args,error,message",
    [
        ((CORNER, 0.0), ValueError, "width_world must be positive finite"),
        ((CORNER, -1.0), ValueError, "width_world must be positive finite"),
        ((CORNER, float("inf")), ValueError, "width_world must be positive finite"),
        ((CORNER, float("nan")), ValueError, "width_world must be positive finite"),
        ((CORNER, 1e-50), ValueError, "width_world must be positive finite"),
        ((np.zeros((3, 2), np.float32), -1.0), ValueError, r"path must have shape \(N, 3\)"),
        ((CORNER.astype(np.float64), 1.0), TypeError, "argument 'path'"),
        ((CORNER, "1"), TypeError, "argument 'width_world'"),
        ((CORNER, 1.0, None, 3), TypeError, "argument 'join_style'"),
    ],
)
def test_thick_polyline_errors(args, error, message):
    """Shape first, then width; conversion errors name the argument."""
    with pytest.raises(error, match=message):
        m.geometry_generate_thick_polyline_py(*args)


def test_thick_polyline_doc():
    """The function carries its signature and docstring."""
    f = m.geometry_generate_thick_polyline_py
    assert f.__text_signature__ == "(path, width_world, depth_offset=None, join_style=None, miter_limit=None)"
    assert f.__doc__ == "Python binding for thick polyline generation."


# ---- ribbons ---------------------------------------------------------------------------------


def test_ribbon_width_runs_linearly():
    """Widths 2 to 0 over three collinear points give half widths 1, 0.5 and 0."""
    d = m.geometry_generate_ribbon_py(path((0, 0, 0), (1, 0, 0), (2, 0, 0)), 2.0, 0.0, "bevel")
    np.testing.assert_allclose(d["positions"][1::2, 1], [1, 0.5, 0])
    np.testing.assert_allclose(d["positions"][0::2, 1], [-1, -0.5, 0])
    np.testing.assert_allclose(d["uvs"][::2, 0], [0, 0.5, 1])


def test_join_codes_override_the_call_style_per_point():
    """Codes [1, 2]: bevel at point 0, round at point 1, the call's style from point 2 on."""
    zigzag = path((0, 0, 0), (1, 0, 0), (1, 1, 0), (2, 1, 0))
    codes = np.array([1, 2], np.uint8)
    mixed = m.geometry_generate_ribbon_py(zigzag, 1.0, 1.0, "bevel", None, codes)["positions"]
    bevel = m.geometry_generate_ribbon_py(zigzag, 1.0, 1.0, "bevel")["positions"]
    round_ = m.geometry_generate_ribbon_py(zigzag, 1.0, 1.0, "round")["positions"]
    np.testing.assert_array_equal(mixed[2:4], round_[2:4])
    np.testing.assert_array_equal(mixed[4:6], bevel[4:6])
    assert not np.allclose(round_[4:6], bevel[4:6])
    strided = np.array([1, 9, 2, 9], np.uint8)[::2]
    np.testing.assert_array_equal(m.geometry_generate_ribbon_py(zigzag, 1.0, 1.0, "bevel", None, strided)["positions"], mixed)


@pytest.mark.parametrize(
    "kwargs,error,message",
    [
        ({"join_styles": np.array([1, 2], np.int32)}, TypeError, "argument 'join_styles'"),
        ({"join_styles": np.zeros((2, 1), np.uint8)}, TypeError, "argument 'join_styles'"),
        ({"path": np.zeros((3, 4), np.float32)}, ValueError, r"path must have shape \(N, 3\)"),
        ({"miter_limit": "4"}, TypeError, "argument 'miter_limit'"),
    ],
)
def test_ribbon_errors(kwargs, error, message):
    """join_styles must be a 1-D uint8 array and path (N, 3); widths are not checked."""
    args = {"path": CORNER, "width_start": 1.0, "width_end": -2.0} | kwargs
    with pytest.raises(error, match=message):
        m.geometry_generate_ribbon_py(**args)


# ---- tubes -----------------------------------------------------------------------------------


def test_tube_rings_and_outward_sides():
    """Four segments along +X: rings in the YZ plane, uvs, and sides facing away from the axis."""
    d = m.geometry_generate_tube_py(STRAIGHT, 1.0, 1.0, 4, False)
    assert_mesh_dict(d, 8, 8)
    np.testing.assert_allclose(d["positions"][:4], [[0, 1, 0], [0, 0, 1], [0, -1, 0], [0, 0, -1]], atol=1e-6)
    np.testing.assert_allclose(d["positions"][4:, 0], 1)
    np.testing.assert_allclose(d["uvs"][:4], [[0, 0], [0, 0.25], [0, 0.5], [0, 0.75]])
    np.testing.assert_allclose(d["uvs"][4:, 0], 1)
    np.testing.assert_array_equal(d["indices"][:6], [0, 5, 4, 0, 1, 5])
    assert_normals_agree_with_winding(d)


def test_tube_caps():
    """Caps add the two centres (8 and 9) with axial normals; their fans face away from the tube."""
    d = m.geometry_generate_tube_py(STRAIGHT, 1.0, 1.0, 4, True)
    assert_mesh_dict(d, 10, 16)
    np.testing.assert_array_equal(d["positions"][8:], [[0, 0, 0], [1, 0, 0]])
    np.testing.assert_array_equal(d["normals"][8:], [[-1, 0, 0], [1, 0, 0]])
    np.testing.assert_array_equal(d["uvs"][8:], [[0, 0], [1, 1]])
    np.testing.assert_array_equal(d["indices"][24:27], [8, 1, 0])
    np.testing.assert_array_equal(d["indices"][36:39], [9, 4, 5])
    assert_closed_outward(d)


@pytest.mark.parametrize(
    "points",
    [
        [(0, 0, 0), (1, 0, 0), (1, 1, 0), (1, 1, 1), (0, 1, 1)],
        [(0, 0, 0), (0, 0, 1), (0, 0, 2), (0.5, 0.2, 3)],
        [(0, 0, 0), (1, 0, 0), (1, 0, 0), (2, 0.5, 0)],
    ],
)
def test_capped_bent_tubes_are_closed_solids(points):
    """Bent tubes with caps (also with a repeated point) are watertight and face outward."""
    d = m.geometry_generate_tube_py(path(*points), 0.2, 0.1, 16, True)
    assert_closed_outward(d)
    assert np.isfinite(d["positions"]).all() and np.isfinite(d["normals"]).all()


def test_capped_tube_volume():
    """A straight capped tube of 256 segments encloses nearly pi r^2 h."""
    d = m.geometry_generate_tube_py(path((0, 0, 0), (0, 3, 0)), 0.5, 0.5, 256, True)
    assert_closed_outward(d, volume=math.pi * 0.25 * 3, rel=1e-3)


def test_vertical_tube_frame_starts_along_x():
    """Along Z the side vector falls back to Y x t, so the first ring starts at +X."""
    d = m.geometry_generate_tube_py(path((0, 0, 0), (0, 0, 1)), 1.0, 1.0, 4, False)
    np.testing.assert_allclose(d["normals"][0], [1, 0, 0], atol=1e-6)


def test_tube_radius_runs_to_zero():
    """radius_end 0 collapses the last ring onto the last point; its normals stay unit."""
    d = m.geometry_generate_tube_py(STRAIGHT, 1.0, 0.0, 6, False)
    np.testing.assert_allclose(d["positions"][6:], np.tile([1, 0, 0], (6, 1)), atol=1e-6)
    np.testing.assert_allclose(np.linalg.norm(d["normals"], axis=1), 1, atol=1e-6)


@pytest.mark.parametrize("rows,segments", [(1, 8), (5, 2), (0, 3)])
def test_tube_degenerate_input_gives_empty_mesh(rows, segments):
    """Fewer than two points or three segments: empty arrays, no error."""
    d = m.geometry_generate_tube_py(np.ones((rows, 3), np.float32), 1.0, 1.0, segments, True)
    assert d["vertex_count"] == 0 and d["positions"].shape == (0, 3)


@pytest.mark.parametrize(
    "args,error,message",
    [
        ((STRAIGHT, -1.0, 1.0, 8, True), ValueError, "^radius_start must be a non-negative number, got -1.0$"),
        ((STRAIGHT, 1.0, float("nan"), 8, True), ValueError, "^radius_end must be a non-negative number, got NaN$"),
        ((STRAIGHT, 1.0, 1.0, 2**31, True), ValueError, "limit"),
        ((np.zeros((2, 2), np.float32), 1.0, 1.0, 8, True), ValueError, r"path must have shape \(N, 3\)"),
        ((STRAIGHT, 1.0, 1.0, -1, True), OverflowError, "out of range"),
        ((STRAIGHT, 1.0, 1.0, 8, 1), TypeError, "argument 'cap_ends'"),
        ((STRAIGHT, 1.0, 1.0, 8), TypeError, "cap_ends"),
    ],
)
def test_tube_errors(args, error, message):
    """Radii must be non-negative numbers, sizes within the limits, arguments of their types."""
    with pytest.raises(error, match=message):
        m.geometry_generate_tube_py(*args)
