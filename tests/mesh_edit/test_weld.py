"""geometry_weld_mesh_py: grid welding, texture seams, remap, normals and argument errors."""

import numpy as np
import pytest

from mervane import _mervane as m


def weld(positions, indices, uvs=None, options=None):
    p = np.asarray(positions, dtype=np.float32).reshape(-1, 3)
    i = np.asarray(indices, dtype=np.uint32).reshape(1, -1)
    u = None if uvs is None else np.asarray(uvs, dtype=np.float32).reshape(-1, 2)
    return m.geometry_weld_mesh_py(p, i, u, options)


TWO_TRIANGLES = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 0, 0], [1, 1, 0], [0, 1, 0]]


def test_shared_corners_merge(mesh_keys):
    """Two triangles repeating two corners weld to four vertices; both triangles kept, normals +z."""
    r = weld(TWO_TRIANGLES, [0, 1, 2, 3, 4, 5])
    assert list(r) == ["mesh", "remap", "collapsed"]
    assert list(r["mesh"]) == mesh_keys
    assert r["remap"].dtype == np.uint32 and r["remap"].tolist() == [0, 1, 2, 0, 2, 3]
    assert r["collapsed"] == 2
    mesh = r["mesh"]
    assert (mesh["vertex_count"], mesh["triangle_count"]) == (4, 2)
    assert mesh["indices"].tolist() == [0, 1, 2, 0, 2, 3]
    np.testing.assert_array_equal(mesh["normals"], [[0, 0, 1]] * 4)
    np.testing.assert_array_equal(mesh["uvs"], np.zeros((4, 2)))
    assert mesh["tangents"].shape[0] == 0


def test_empty_input():
    """No vertices: an empty mesh, empty remap and nothing collapsed, whatever the indices."""
    r = weld(np.zeros((0, 3)), [0, 1, 2])
    assert r["mesh"]["vertex_count"] == 0 and r["mesh"]["triangle_count"] == 0
    assert r["remap"].shape == (0,) and r["collapsed"] == 0


@pytest.mark.parametrize(
    "xs, options, remap",
    [
        ([0.49e-5, 0.51e-5], None, [0, 1]),
        ([0.0, 0.4e-5], None, [0, 0]),
        ([0.1, 0.2, 0.3], {"position_epsilon": 0.5}, [0, 0, 1]),
        ([0.1, 0.2, 0.3], {"unrelated": "x"}, [0, 1, 2]),
    ],
)
def test_grid_cells(xs, options, remap):
    """Vertices merge exactly when they round to the same cell of the position_epsilon grid."""
    r = weld([[x, 0, 0] for x in xs], [], options=options)
    assert r["remap"].tolist() == remap


@pytest.mark.parametrize(
    "us, remap, out_us",
    [
        ([0.0, 1.0], [0, 1], [0.0, 1.0]),
        ([0.0, 0.5e-4], [0, 0], [0.25e-4]),
        ([0.0, 0.8e-4, 1.6e-4], [0, 0, 1], [0.4e-4, 1.6e-4]),
    ],
)
def test_texture_seams(us, remap, out_us):
    """In one cell, uvs within uv_epsilon of a group's first uv join it and are averaged; others split."""
    r = weld([[1, 2, 3]] * len(us), [], uvs=[[u, 0.5] for u in us])
    assert r["remap"].tolist() == remap
    np.testing.assert_allclose(r["mesh"]["uvs"][:, 0], out_us, rtol=1e-6)
    assert r["mesh"]["uvs"][:, 1].tolist() == [0.5] * len(out_us)


def test_uvs_of_another_count_are_ignored():
    """uvs with fewer rows than positions: welding by position alone, output uvs all zero."""
    r = weld([[0, 0, 0], [0, 0, 0], [1, 0, 0]], [], uvs=[[0, 0], [1, 1]])
    assert r["remap"].tolist() == [0, 0, 1]
    np.testing.assert_array_equal(r["mesh"]["uvs"], np.zeros((2, 2)))


def test_collapsed_triangles_and_trailing_indices():
    """Triangles that collapse onto one or two vertices are dropped; a trailing seventh index is ignored."""
    p = [[0, 0, 0], [1e-6, 0, 0], [0, 1, 0], [1, 0, 0], [5, 5, 5]]
    r = weld(p, [0, 1, 2, 0, 2, 3, 4])
    assert r["remap"].tolist() == [0, 0, 1, 2, 3]
    assert r["mesh"]["indices"].tolist() == [0, 1, 2]
    assert r["mesh"]["vertex_count"] == 4
    # The vertex used by no kept triangle gets the up normal.
    np.testing.assert_array_equal(r["mesh"]["normals"], [[0, 0, -1]] * 3 + [[0, 1, 0]])


def test_mesh_without_duplicates_keeps_its_triangles():
    """Nothing to weld: identity remap, triangles unchanged except those with repeated indices."""
    p = [[0, 0, 0], [1, 0, 0], [0, 1, 0]]
    r = weld(p, [0, 1, 2, 0, 0, 1])
    assert r["remap"].tolist() == [0, 1, 2] and r["collapsed"] == 0
    assert r["mesh"]["indices"].tolist() == [0, 1, 2]


def test_out_of_range_index_fails_cleanly():
    """A complete triangle naming a missing vertex is an IndexError; nothing is read past the vertices."""
    with pytest.raises(IndexError, match="^index 7 of triangle 1 is out of range for 3 vertices$"):
        weld([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2, 0, 1, 7])


@pytest.mark.parametrize(
    "kwargs, exc, text",
    [
        (dict(positions=np.zeros((3, 3), np.float64)), TypeError, "^argument 'positions': "),
        (dict(indices=np.zeros(3, np.uint32)), TypeError, "^argument 'indices': "),
        (dict(uvs=np.zeros((3, 2), np.float64)), TypeError, "^argument 'uvs': "),
        (dict(options=[("position_epsilon", 1.0)]), TypeError, "^argument 'options': "),
        (dict(positions=np.zeros((3, 2), np.float32)), ValueError, r"^positions must have shape \(N, 3\)$"),
        (dict(uvs=np.zeros((3, 3), np.float32)), ValueError, r"^uvs must have shape \(N, 2\)$"),
        (dict(options={"uv_epsilon": "big"}), TypeError, "^must be real number, not str$"),
        (dict(options={"position_epsilon": None}), TypeError, "^must be real number, not NoneType$"),
    ],
)
def test_argument_errors(kwargs, exc, text):
    """Conversion TypeErrors name the argument; shape errors and option conversion errors do not."""
    args = dict(positions=np.zeros((3, 3), np.float32), indices=np.zeros((1, 3), np.uint32))
    args.update(kwargs)
    with pytest.raises(exc, match=text):
        m.geometry_weld_mesh_py(**args)


def test_options_accept_dict_subclasses_and_numbers():
    """A dict subclass is accepted; option values go through Python's float conversion."""

    class Options(dict):
        pass

    r = weld([[0.1, 0, 0], [0.2, 0, 0]], [], options=Options(position_epsilon=1))
    assert r["remap"].tolist() == [0, 0]


@pytest.mark.parametrize("make", ["icosphere", "box", "cylinder", "torus"])
def test_welding_a_soup_agrees_with_trimesh(make):
    """A triangle soup of a trimesh primitive welds to trimesh's merged vertex count and is watertight."""
    trimesh = pytest.importorskip("trimesh")
    shapes = {
        "icosphere": lambda: trimesh.creation.icosphere(subdivisions=3),
        "box": lambda: trimesh.creation.box(extents=(1, 2, 3)),
        "cylinder": lambda: trimesh.creation.cylinder(radius=1.0, height=2.0, sections=48),
        "torus": lambda: trimesh.creation.torus(major_radius=2.0, minor_radius=0.5),
    }
    solid = shapes[make]()
    soup = solid.vertices[solid.faces].reshape(-1, 3).astype(np.float32)
    faces = np.arange(len(soup), dtype=np.uint32).reshape(-1, 3)

    reference = trimesh.Trimesh(vertices=soup.astype(np.float64), faces=faces.astype(np.int64), process=False)
    reference.merge_vertices(digits_vertex=5)

    r = m.geometry_weld_mesh_py(soup, faces, options={"position_epsilon": 1e-5})
    mesh = r["mesh"]
    assert mesh["vertex_count"] == len(reference.vertices)
    assert r["collapsed"] == len(soup) - len(reference.vertices)
    assert mesh["triangle_count"] == len(faces)
    welded = trimesh.Trimesh(vertices=mesh["positions"], faces=mesh["indices"].reshape(-1, 3), process=False)
    assert welded.is_watertight
    # Our own validation finds no issue in the welded mesh.
    assert m.geometry_validate_mesh_py(mesh["positions"], mesh["indices"].reshape(-1, 3))["ok"]
