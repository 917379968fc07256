"""The mesh dict: conversion into a native mesh and back, with its type and shape checks.

geometry_subdivide_py with zero levels returns the mesh it was given, so it is a plain
round trip through both conversions.
"""

import numpy as np
import pytest
from geometry_support import MESH_KEYS, make_mesh

from mervane import _mervane as m


def round_trip(d):
    return m.geometry_subdivide_py(d, 0)


def test_round_trip_keeps_every_array_in_key_order(quad):
    """All five arrays come back equal, in new float32/uint32 arrays, keys in their fixed order."""
    out = round_trip(quad)
    assert list(out) == MESH_KEYS
    for key in ["positions", "normals", "uvs", "tangents", "indices"]:
        assert out[key].dtype == quad[key].dtype
        np.testing.assert_array_equal(out[key], quad[key])
        assert out[key].flags.c_contiguous and out[key].flags.owndata
        assert not np.shares_memory(out[key], quad[key])
    assert (out["vertex_count"], out["triangle_count"]) == (4, 2)


def test_attributes_of_another_length_read_as_absent():
    """4 vertices with 3 normals: normals come back (0, 3), missing uvs and tangents (0, 2) and (0, 4)."""
    d = make_mesh(np.zeros((4, 3)), [0, 1, 2, 0, 2, 3], normals=np.zeros((3, 3)))
    out = round_trip(d)
    assert out["normals"].shape == (0, 3)
    assert out["uvs"].shape == (0, 2) and out["tangents"].shape == (0, 4)


def test_empty_mesh_keeps_its_column_counts_and_passes_back_in():
    """No vertices: (0, 3), (0, 3), (0, 2), (0, 4) and an empty uint32 index array, accepted again."""
    d = make_mesh(np.zeros((0, 3)), [])
    out = round_trip(d)
    shapes = [out[k].shape for k in ["positions", "normals", "uvs", "tangents", "indices"]]
    assert shapes == [(0, 3), (0, 3), (0, 2), (0, 4), (0,)]
    assert out["indices"].dtype == np.uint32
    assert (out["vertex_count"], out["triangle_count"]) == (0, 0)
    assert round_trip(out)["vertex_count"] == 0


@pytest.mark.parametrize("normals", ["missing", None])
def test_missing_or_none_attribute_is_empty(quad, normals):
    """A missing key and None both give an absent attribute."""
    if normals == "missing":
        del quad["normals"]
    else:
        quad["normals"] = None
    assert round_trip(quad)["normals"].shape == (0, 3)


def test_two_dimensional_indices_come_back_flat(quad):
    """Indices given as (M, 3) uint32 come back as one flat array of 3M."""
    quad["indices"] = quad["indices"].reshape(2, 3)
    out = round_trip(quad)
    np.testing.assert_array_equal(out["indices"], [0, 1, 2, 0, 2, 3])


def test_strided_arrays_are_read_in_logical_order(quad):
    """Vertex arrays and 2-D indices with any strides (reversed, sliced, Fortran order) are read row by row."""
    big = np.zeros((8, 5), dtype=np.float32)
    big[::2, 1:4] = quad["positions"][::-1]
    strided = dict(quad)
    strided["positions"] = big[::2, 1:4][::-1]
    strided["uvs"] = np.asfortranarray(quad["uvs"])
    strided["indices"] = np.ascontiguousarray(quad["indices"].reshape(2, 3).T).T
    out = round_trip(strided)
    np.testing.assert_array_equal(out["positions"], quad["positions"])
    np.testing.assert_array_equal(out["uvs"], quad["uvs"])
    np.testing.assert_array_equal(out["indices"], quad["indices"])


def test_unchecked_counts_and_indices_pass_through():
    """Normal counts and index values are not compared with the vertex count on the way in."""
    d = make_mesh(np.zeros((3, 3)), [0, 1, 9], normals=np.zeros((5, 3)))
    out = round_trip(d)
    np.testing.assert_array_equal(out["indices"], [0, 1, 9])
    assert out["normals"].shape == (0, 3)


def test_dict_subclass_is_accepted(quad):
    """Any dict subclass is a mesh dict."""

    class MeshDict(dict):
        pass

    assert round_trip(MeshDict(quad))["vertex_count"] == 4


def _set(key, value):
    def edit(d):
        d[key] = value(d) if callable(value) else value

    return edit


def _drop(key):
    return lambda d: d.pop(key)


BAD = [
    (_drop("positions"), ValueError, "mesh dict missing 'positions'"),
    (_set("positions", None), TypeError, "ndarray"),
    (_set("positions", [[0.0, 0.0, 0.0]]), TypeError, "ndarray"),
    (_set("positions", lambda d: d["positions"].astype(np.float64)), TypeError, "ndarray"),
    (_set("positions", np.zeros(12, np.float32)), TypeError, "ndarray"),
    (_set("positions", np.zeros((4, 3, 1), np.float32)), TypeError, "ndarray"),
    (_set("positions", np.zeros((4, 2), np.float32)), ValueError, r"positions array must have shape \(N, 3\)"),
    (_set("positions", lambda d: d["positions"].astype(">f4")), TypeError, "ndarray"),
    (_set("normals", np.zeros((4, 2), np.float32)), ValueError, r"normals array must have shape \(N, 3\)"),
    (_set("normals", [[0.0, 0.0, 1.0]] * 4), TypeError, "ndarray"),
    (_set("uvs", np.zeros((4, 3), np.float32)), ValueError, r"uvs array must have shape \(N, 2\)"),
    (_set("tangents", np.zeros((4, 3), np.float32)), ValueError, r"tangents array must have shape \(N, 4\)"),
    (_drop("indices"), ValueError, "mesh dict missing 'indices'"),
    (_set("indices", None), TypeError, "ndarray"),
    (_set("indices", [0, 1, 2]), TypeError, "ndarray"),
    (_set("indices", lambda d: d["indices"].astype(np.int32)), TypeError, "ndarray"),
    (_set("indices", lambda d: d["indices"].astype(np.int64)), TypeError, "ndarray"),
    (_set("indices", np.zeros((1, 2, 3), np.uint32)), TypeError, "ndarray"),
    (_set("indices", np.zeros((2, 4), np.uint32)), ValueError, r"indices array must have shape \(M, 3\) when 2D"),
    (_set("indices", np.zeros(7, np.uint32)), ValueError, "indices length must be a multiple of 3"),
    (_set("indices", np.zeros(12, np.uint32)[::2]), TypeError, "The given array is not contiguous"),
]


@pytest.mark.parametrize("edit,error,message", BAD)
def test_bad_mesh_dicts_are_refused(quad, edit, error, message):
    """Each malformed entry raises its own exception and text."""
    edit(quad)
    with pytest.raises(error, match=message):
        round_trip(quad)


def test_positions_are_checked_before_indices(quad):
    """The first failing step wins: positions come before indices."""
    quad["positions"] = np.zeros((4, 2), np.float32)
    quad["indices"] = np.zeros(7, np.uint32)
    with pytest.raises(ValueError, match="positions"):
        round_trip(quad)


@pytest.mark.parametrize("value", [None, [1, 2], "mesh", 3])
def test_mesh_argument_must_be_a_dict(value):
    """Anything but a dict is refused as the argument 'mesh'."""
    with pytest.raises(TypeError, match="argument 'mesh'"):
        m.geometry_subdivide_py(value, 0)


def test_input_arrays_are_not_changed(quad):
    """The caller's arrays are copied, never modified."""
    before = {k: v.copy() for k, v in quad.items()}
    m.geometry_subdivide_py(quad, 1)
    for k, v in before.items():
        np.testing.assert_array_equal(quad[k], v)
