"""io_export_obj_py: exact OBJ/MTL text, group lines, checks made before any file is touched, round trips."""

import os

import numpy as np
import pytest
import trimesh
from geometry_support import make_mesh

from mervane import _mervane as m

TRI = [[0, 0, 0], [1, 0, 0], [0, 1, 0]]


def four_triangles():
    """Four triangles over six vertices."""
    return make_mesh([[i, 0, 0] for i in range(6)], [0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5])


def groups(**lists):
    return {k: np.asarray(v, dtype=np.uint32) for k, v in lists.items()}


def export_text(tmp_path, mesh, *args, **kwargs):
    path = tmp_path / "out.obj"
    assert m.io_export_obj_py(str(path), mesh, *args, **kwargs) is None
    return path.read_text()


@pytest.mark.parametrize(
    "attributes, face",
    [
        ({}, "f 1 2 3"),
        ({"normals": [[0, 0, 1]] * 3}, "f 1//1 2//2 3//3"),
        ({"uvs": [[0, 0]] * 3}, "f 1/1 2/2 3/3"),
        ({"normals": [[0, 0, 1]] * 3, "uvs": [[0, 0]] * 3}, "f 1/1/1 2/2/2 3/3/3"),
    ],
)
def test_face_corner_forms(tmp_path, attributes, face):
    """Corners are k, k/k, k//k or k/k/k by which attributes the mesh has."""
    text = export_text(tmp_path, make_mesh(TRI, [0, 1, 2], **attributes))
    assert text.splitlines()[-1] == face


@pytest.mark.parametrize(
    "value, text",
    [
        (1.0, "1"),
        (0.5, "0.5"),
        (-2.0, "-2"),
        (1e-7, "0.0000001"),
        (1e20, "100000000000000000000"),
        (-0.0, "-0"),
        (0.1, "0.1"),
        (16777217.0, "16777216"),
        (3.4028235e38, "340282350000000000000000000000000000000"),
        (1e-45, "0.000000000000000000000000000000000000000000001"),
        (np.nan, "NaN"),
        (np.inf, "inf"),
        (-np.inf, "-inf"),
    ],
)
def test_floats_are_shortest_positional(tmp_path, value, text):
    """Shortest round-trip 32-bit text, never an exponent; NaN and infinities spelled out."""
    mesh = make_mesh([[value, 1, 0.8]], [])
    assert export_text(tmp_path, mesh) == f"v {text} 1 0.8\n"


def test_exact_text_with_library_and_group_lines(tmp_path):
    """The library is written beside the OBJ, named after its stem; g, o, usemtl come before a face only when
    the name changes, an unassigned triangle keeps the last one."""
    mesh = make_mesh([[1, 0.5, -2], [0, 0, 0], [0, 1, 0], [1, 1, 1]], [0, 1, 2, 1, 2, 3, 0, 2, 3, 0, 1, 3])
    mats = [
        {"name": "m", "diffuse_color": (0.8, 0.8, 0.8)},
        {"name": "t", "ambient_color": (0.1, 0.2, 0.3), "specular_color": (1, 1, 1), "diffuse_texture": "a b.png", "x": 1},
    ]
    path = tmp_path / "out" / "scan.final.obj"
    path.parent.mkdir()
    m.io_export_obj_py(
        str(path), mesh, mats, groups(m=[0], t=[2, 3]), groups(a=[0, 1, 3]), o_groups=groups(b=[0])
    )
    assert path.read_text() == (
        "mtllib scan.final.mtl\n"
        "v 1 0.5 -2\nv 0 0 0\nv 0 1 0\nv 1 1 1\n"
        "g a\no b\nusemtl m\nf 1 2 3\n"
        "f 2 3 4\n"
        "usemtl t\nf 1 3 4\n"
        "f 1 2 4\n"
    )
    assert (tmp_path / "out" / "scan.final.mtl").read_text() == (
        "newmtl m\nKd 0.8 0.8 0.8\nKa 0 0 0\nKs 0 0 0\n\n"
        "newmtl t\nKd 0.8 0.8 0.8\nKa 0.1 0.2 0.3\nKs 1 1 1\nmap_Kd a b.png\n\n"
    )


def test_alternating_groups_write_a_line_before_every_face(tmp_path):
    lines = export_text(tmp_path, four_triangles(), g_groups=groups(a=[0, 2], b=[1, 3])).splitlines()
    assert [line for line in lines if not line.startswith("v ")] == [
        "g a", "f 1 2 3", "g b", "f 2 3 4", "g a", "f 3 4 5", "g b", "f 4 5 6"
    ]


@pytest.mark.parametrize("name, library", [("model.obj", "model.mtl"), (".hidden", ".hidden.mtl"), ("noext", "noext.mtl")])
def test_library_name_follows_the_stem(tmp_path, monkeypatch, name, library):
    """A bare OBJ name writes both files in the working directory."""
    monkeypatch.chdir(tmp_path)
    m.io_export_obj_py(name, make_mesh(TRI, [0, 1, 2]), [{"name": "x"}])
    assert (tmp_path / name).read_text().splitlines()[0] == f"mtllib {library}"
    assert (tmp_path / library).read_text().startswith("newmtl x\n")


@pytest.mark.parametrize("materials", [None, []])
def test_no_materials_no_library(tmp_path, materials):
    text = export_text(tmp_path, make_mesh(TRI, [0, 1, 2]), materials)
    assert not text.startswith("mtllib") and os.listdir(tmp_path) == ["out.obj"]


def test_empty_mesh_writes_an_empty_file(tmp_path):
    assert export_text(tmp_path, make_mesh(np.zeros((0, 3)), [])) == ""


OLD = "old content\n"


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"g_groups": groups(a=[4])}, "export: g group 'a' references triangle 4 (out of 4)"),
        ({"material_groups": groups(r=[0, 9])}, "export: material group 'r' references triangle 9 (out of 4)"),
        ({"o_groups": groups(o=[5])}, "export: o group 'o' references triangle 5 (out of 4)"),
        ({"bad_index": 6}, "export: index 6 out of range (6 positions)"),
        ({"materials": [{"name": "a\nnewmtl b"}]}, "export: name contains a line break"),
        ({"materials": [{"name": "a", "diffuse_texture": "t.png\rKd 1 1 1"}]}, "export: name contains a line break"),
        ({"g_groups": groups(**{"a\nv 1 1 1": [0]})}, "export: name contains a line break"),
    ],
)
def test_refused_exports_leave_both_files_untouched(tmp_path, kwargs, message):
    """Group numbers, indices and names are checked first: a Render error and the old files unchanged."""
    obj, mtl = tmp_path / "out.obj", tmp_path / "out.mtl"
    obj.write_text(OLD)
    mtl.write_text(OLD)
    mesh = four_triangles()
    if "bad_index" in kwargs:
        mesh["indices"][4] = kwargs.pop("bad_index")
    kwargs.setdefault("materials", [{"name": "m"}])
    with pytest.raises(RuntimeError) as e:
        m.io_export_obj_py(str(obj), mesh, **kwargs)
    assert str(e.value) == "[Render] Render error: " + message
    assert obj.read_text() == OLD and mtl.read_text() == OLD
    assert sorted(os.listdir(tmp_path)) == ["out.mtl", "out.obj"]


@pytest.mark.parametrize("library_link", [False, True])
def test_obj_that_is_its_own_library_is_refused(tmp_path, library_link):
    """An OBJ named like its library (x.mtl), or whose library name links to it, would lose the materials:
    a Render error and both files as they were."""
    obj = tmp_path / ("x.obj" if library_link else "x.mtl")
    obj.write_text(OLD)
    if library_link:
        (tmp_path / "x.mtl").symlink_to("x.obj")
    with pytest.raises(RuntimeError) as e:
        m.io_export_obj_py(str(obj), four_triangles(), [{"name": "m"}])
    assert str(e.value) == f"[Render] Render error: export: the OBJ file '{obj}' would replace its own material library"
    assert obj.read_text() == OLD and (tmp_path / "x.mtl").read_text() == OLD
    assert sorted(os.listdir(tmp_path)) == sorted({obj.name, "x.mtl"})
    m.io_export_obj_py(str(obj), four_triangles())  # without materials there is no library
    assert obj.read_text().startswith("v 0 0 0\n")


def test_unwritable_targets_are_io_errors(tmp_path):
    """A missing folder or a folder in the library's place: IO error naming the file, the OBJ left as it was."""
    missing = tmp_path / "missing" / "x.obj"
    with pytest.raises(RuntimeError) as e:
        m.io_export_obj_py(str(missing), four_triangles())
    assert str(e.value) == (
        f"[IO] IO error: failed to create output OBJ at {missing}: No such file or directory (os error 2)")
    obj = tmp_path / "x.obj"
    obj.write_text(OLD)
    (tmp_path / "x.mtl").mkdir()
    with pytest.raises(RuntimeError) as e:
        m.io_export_obj_py(str(obj), four_triangles(), [{"name": "m"}])
    assert str(e.value) == (
        f"[IO] IO error: failed to create output MTL at {tmp_path / 'x.mtl'}: Is a directory (os error 21)")
    assert obj.read_text() == OLD and sorted(os.listdir(tmp_path)) == ["x.mtl", "x.obj"]


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"path": b"x.obj"}, TypeError, "argument 'path'"),
        ({"mesh": [1]}, TypeError, "argument 'mesh'"),
        ({"materials": ({"name": "a"},)}, TypeError, "argument 'materials'"),
        ({"material_groups": [1]}, TypeError, "argument 'material_groups'"),
        ({"g_groups": 1}, TypeError, "argument 'g_groups'"),
        ({"o_groups": "x"}, TypeError, "argument 'o_groups'"),
        ({"mesh": {"indices": np.zeros(3, np.uint32)}}, ValueError, "mesh dict missing 'positions'"),
        ({"mesh": {"positions": np.zeros((3, 3)), "indices": np.zeros(3, np.uint32)}}, TypeError, "float32"),
        ({"mesh": {"positions": np.zeros((3, 2), np.float32), "indices": np.zeros(3, np.uint32)}}, ValueError, r"\(N, 3\)"),
        ({"materials": [1]}, TypeError, "PyDict"),
        ({"materials": [{"name": None}]}, TypeError, "str"),
        ({"materials": [{"diffuse_color": [1, 1, 1]}]}, TypeError, "tuple"),
        ({"materials": [{"diffuse_color": (1, 1)}]}, ValueError, "expected tuple of length 3, but got tuple of length 2"),
        ({"materials": [{"ambient_color": (1, 1, "x")}]}, TypeError, "must be real number"),
        ({"materials": [{"diffuse_texture": 3}]}, TypeError, "str"),
        ({"g_groups": {1: np.zeros(1, np.uint32)}}, TypeError, "str"),
        ({"g_groups": {"a": np.zeros(1, np.int64)}}, TypeError, "uint32"),
        ({"g_groups": {"a": np.zeros((1, 1), np.uint32)}}, TypeError, "ndim=1"),
        ({"g_groups": {"a": np.zeros(4, np.uint32)[::2]}}, TypeError, "The given array is not contiguous"),
    ],
)
def test_argument_errors_write_nothing(tmp_path, kwargs, error, message):
    """Wrong types, dtypes, shapes and tuple lengths raise before any file exists."""
    args = {"path": str(tmp_path / "x.obj"), "mesh": four_triangles(), **kwargs}
    with pytest.raises(error, match=message):
        m.io_export_obj_py(**args)
    assert os.listdir(tmp_path) == []


def test_round_trip_through_our_reader(tmp_path):
    """Exported mesh, materials and groups read back equal (groups as sorted triangle lists)."""
    mesh = make_mesh(
        [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
        [0, 1, 2, 0, 2, 3],
        normals=[[0, 0, 1]] * 4,
        uvs=[[0, 0], [1, 0], [1, 1], [0, 1]],
    )
    mats = [
        {
            "name": "a",
            "diffuse_color": (0.1, 0.2, 0.3),
            "ambient_color": (0, 0, 0),
            "specular_color": (1, 1, 1),
            "diffuse_texture": "a.png",
        }
    ]
    path = str(tmp_path / "rt.obj")
    m.io_export_obj_py(path, mesh, mats, groups(a=[0, 1]), groups(left=[0], right=[1]), groups(o=[1]))
    r = m.io_import_obj_py(path)
    for key in ["positions", "normals", "uvs", "indices"]:
        np.testing.assert_array_equal(r["mesh"][key], mesh[key])
    assert r["materials"] == [{**mats[0], "diffuse_color": tuple(float(np.float32(c)) for c in (0.1, 0.2, 0.3))}]
    assert {k: v.tolist() for k, v in r["g_groups"].items()} == {"left": [0], "right": [1]}
    assert {k: v.tolist() for k, v in r["o_groups"].items()} == {"o": [1]}
    # the import result goes straight back in
    m.io_export_obj_py(path, r["mesh"], r["materials"], r["groups"], r["g_groups"], r["o_groups"])


def test_trimesh_reads_our_obj(tmp_path):
    """An independent reader gets the same vertices and faces."""
    rng = np.random.default_rng(1)
    positions = rng.normal(size=(50, 3)).astype(np.float32)
    faces = rng.integers(0, 50, size=(80, 3)).astype(np.uint32)
    path = str(tmp_path / "t.obj")
    m.io_export_obj_py(path, make_mesh(positions, faces))
    loaded = trimesh.load(path, process=False, maintain_order=True)
    np.testing.assert_array_equal(loaded.vertices.astype(np.float32), positions)
    np.testing.assert_array_equal(loaded.faces, faces)


def test_obj_exported_by_trimesh_reads_back_equal(tmp_path):
    """trimesh's OBJ export (positions, normals, uvs) is read as the same vertices and triangles."""
    box = trimesh.creation.box()
    box.visual = trimesh.visual.TextureVisuals(uv=np.random.default_rng(2).random((len(box.vertices), 2)))
    path = tmp_path / "tm.obj"
    path.write_text(trimesh.exchange.obj.export_obj(box, include_normals=True, include_texture=True, digits=8))
    mesh = m.io_import_obj_py(str(path))["mesh"]
    tri = mesh["positions"][mesh["indices"].reshape(-1, 3)]
    np.testing.assert_allclose(tri, box.vertices[box.faces], atol=1e-7)
    assert mesh["uvs"].shape == (mesh["vertex_count"], 2) and mesh["normals"].shape == (mesh["vertex_count"], 3)
