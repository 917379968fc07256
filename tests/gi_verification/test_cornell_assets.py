"""The Cornell test scene's OBJ files: their bounds and facing."""
import pathlib
import subprocess
import sys

import numpy as np
import pytest
import trimesh

ROOT = pathlib.Path(__file__).resolve().parents[2]
ASSETS = ROOT / "assets"


def load(name):
    return trimesh.load(ASSETS / name, force="mesh", process=False)


@pytest.mark.parametrize(
    "name, lo, hi",
    [
        ("cornell_box.obj", (-1, 0, -1), (1, 2, 1)),
        ("cornell_sphere.obj", (-1, -1, -1), (1, 1, 1)),
    ],
)
def test_bounds_and_faces_agree_with_normals(name, lo, hi):
    mesh = load(name)
    np.testing.assert_allclose(mesh.bounds, [lo, hi], atol=1e-5)
    assert len(mesh.faces) > 0
    # Every triangle winds counter-clockwise seen from the side its normals face.
    corner_normals = mesh.vertex_normals[mesh.faces].mean(axis=1)
    assert np.all(np.einsum("ij,ij->i", mesh.face_normals, corner_normals) > 0.5)


def test_box_is_open_towards_negative_z_and_sphere_is_unit():
    box = load("cornell_box.obj")
    assert not np.any(np.isclose(box.triangles_center[:, 2], -1.0))
    walls = {tuple(np.round(n).astype(int)) for n in box.face_normals}
    assert walls == {(0, 1, 0), (0, -1, 0), (0, 0, -1), (1, 0, 0), (-1, 0, 0)}
    sphere = load("cornell_sphere.obj")
    np.testing.assert_allclose(np.linalg.norm(sphere.vertices, axis=1), 1.0, atol=1e-5)


def test_generator_reproduces_the_committed_files(tmp_path):
    subprocess.run([sys.executable, str(ROOT / "scripts" / "gen_cornell_assets.py"), str(tmp_path)], check=True)
    for name in ("cornell_box.obj", "cornell_sphere.obj"):
        assert (tmp_path / name).read_bytes() == (ASSETS / name).read_bytes()
