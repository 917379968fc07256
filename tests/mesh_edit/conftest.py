"""Small meshes shared by the mesh-editing tests: the geometry test helpers' builders and quad fixture."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "geometry"))

from geometry_support import MESH_KEYS, make_mesh, quad  # noqa: E402, F401  (quad is a fixture)


@pytest.fixture
def mesh_dict():
    """Builds a mesh dict: mesh_dict(positions, indices, normals=None, uvs=None, tangents=None)."""
    return make_mesh


@pytest.fixture
def mesh_keys():
    """The keys of every mesh dict the module returns, in order."""
    return list(MESH_KEYS)
