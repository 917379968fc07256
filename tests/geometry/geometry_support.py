"""Mesh-dict builders and independent geometry checks (trimesh) for the geometry tests."""

import numpy as np
import pytest
import trimesh
from scipy.spatial import cKDTree

MESH_KEYS = ["positions", "normals", "uvs", "tangents", "indices", "vertex_count", "triangle_count"]


def make_mesh(positions, indices, normals=None, uvs=None, tangents=None):
    """A mesh dict with float32 attributes and uint32 indices."""
    d = {
        "positions": np.asarray(positions, dtype=np.float32).reshape(-1, 3),
        "indices": np.asarray(indices, dtype=np.uint32).reshape(-1),
    }
    if normals is not None:
        d["normals"] = np.asarray(normals, dtype=np.float32).reshape(-1, 3)
    if uvs is not None:
        d["uvs"] = np.asarray(uvs, dtype=np.float32).reshape(-1, 2)
    if tangents is not None:
        d["tangents"] = np.asarray(tangents, dtype=np.float32).reshape(-1, 4)
    return d


@pytest.fixture
def quad():
    """Two triangles over the unit square at z = 0, facing +z, with every attribute."""
    return make_mesh(
        [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
        [0, 1, 2, 0, 2, 3],
        normals=[[0, 0, 1]] * 4,
        uvs=[[0, 0], [1, 0], [1, 1], [0, 1]],
        tangents=[[1, 0, 0, 1]] * 4,
    )


def assert_mesh_dict(d, vertices, triangles):
    """Key order, dtypes and shapes of a mesh dict with full normals and uvs."""
    assert list(d) == MESH_KEYS
    assert d["positions"].dtype == np.float32 and d["positions"].shape == (vertices, 3)
    assert d["normals"].dtype == np.float32 and d["normals"].shape == (vertices, 3)
    assert d["uvs"].dtype == np.float32 and d["uvs"].shape == (vertices, 2)
    assert d["tangents"].dtype == np.float32 and d["tangents"].shape[1] == 4
    assert d["indices"].dtype == np.uint32 and d["indices"].shape == (3 * triangles,)
    assert d["vertex_count"] == vertices and d["triangle_count"] == triangles


def weld(positions, faces, tolerance):
    """Faces re-indexed so that vertices closer than `tolerance` share one index (seams, poles)."""
    parent = np.arange(len(positions))

    def root(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for a, b in cKDTree(positions).query_pairs(tolerance):
        ra, rb = root(a), root(b)
        if ra != rb:
            parent[max(ra, rb)] = min(ra, rb)
    return np.array([root(i) for i in range(len(positions))])[faces]


def to_trimesh(d, tolerance=1e-5):
    """The mesh as trimesh sees it: vertices welded by position, zero-area faces dropped."""
    p = d["positions"].astype(np.float64)
    faces = weld(p, d["indices"].reshape(-1, 3).astype(np.int64), tolerance)
    m = trimesh.Trimesh(p, faces, process=True)
    m.update_faces(m.nondegenerate_faces())
    m.remove_unreferenced_vertices()
    return m


def assert_closed_outward(d, volume=None, rel=1e-3):
    """Watertight, winding-consistent and of positive volume (faces point outward)."""
    m = to_trimesh(d)
    assert m.is_watertight
    assert m.is_winding_consistent
    assert m.volume > 0
    if volume is not None:
        assert abs(m.volume - volume) <= rel * volume


def face_normals(d):
    """Unnormalised (p1 - p0) x (p2 - p0) per triangle."""
    p = d["positions"].astype(np.float64)
    t = d["indices"].reshape(-1, 3)
    return np.cross(p[t[:, 1]] - p[t[:, 0]], p[t[:, 2]] - p[t[:, 0]])


def assert_normals_agree_with_winding(d, min_area=1e-9):
    """Every face with area points the same way as the stored normals of its corners."""
    fn = face_normals(d)
    t = d["indices"].reshape(-1, 3)
    corner_normals = d["normals"][t].astype(np.float64).sum(axis=1)
    keep = np.linalg.norm(fn, axis=1) > min_area
    assert keep.any()
    assert (np.einsum("ij,ij->i", fn[keep], corner_normals[keep]) > 0).all()
