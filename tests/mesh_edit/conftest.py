"""Small meshes shared by the mesh-editing tests."""

import numpy as np
import pytest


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


@pytest.fixture
def mesh_dict():
    """Builds a mesh dict: mesh_dict(positions, indices, normals=None, uvs=None, tangents=None)."""
    return make_mesh


@pytest.fixture
def mesh_keys():
    """The keys of every mesh dict the module returns, in order."""
    return ["positions", "normals", "uvs", "tangents", "indices", "vertex_count", "triangle_count"]
