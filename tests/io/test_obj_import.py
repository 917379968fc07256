"""io_import_obj_py: OBJ reading (faces, indices, groups, libraries) and the result dict."""

import os

import numpy as np
import pytest
from geometry_support import MESH_KEYS

from mervane import _mervane as m

TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\n"


def read(write_text, text, name="m.obj"):
    return m.io_import_obj_py(write_text(name, text))


def test_result_dict_layout_and_shared_group_dict(write_text):
    """Keys in order; groups and material_groups are one object; arrays uint32 and ascending."""
    write_text("lib.mtl", "newmtl red\nKd 1 0 0\nmap_Kd tex/red.png\nnewmtl plain\n")
    text = "mtllib lib.mtl\n" + TRIANGLE + "v 1 1 0\no thing\ng a\nusemtl red\nf 1 2 3\nusemtl plain\nf 2 4 3\ng b\nf 1 2 4\n"
    r = read(write_text, text)
    assert list(r) == ["mesh", "materials", "groups", "material_groups", "g_groups", "o_groups"]
    assert r["groups"] is r["material_groups"]
    assert list(r["mesh"]) == MESH_KEYS
    mats = sorted(r["materials"], key=lambda d: d["name"])
    assert [list(d) for d in mats] == [["name", "diffuse_color", "ambient_color", "specular_color", "diffuse_texture"]] * 2
    assert mats[1] == {
        "name": "red",
        "diffuse_color": (1.0, 0.0, 0.0),
        "ambient_color": (0.0, 0.0, 0.0),
        "specular_color": (0.0, 0.0, 0.0),
        "diffuse_texture": "tex/red.png",
    }
    assert mats[0]["diffuse_color"] == (0.0, 0.0, 0.0) and mats[0]["diffuse_texture"] is None
    expected = {"groups": {"red": [0], "plain": [1, 2]}, "g_groups": {"a": [0, 1], "b": [2]}, "o_groups": {"thing": [0, 1, 2]}}
    for key, groups in expected.items():
        assert {k: v.tolist() for k, v in r[key].items()} == groups
        assert all(v.dtype == np.uint32 and v.ndim == 1 for v in r[key].values())


def test_vertices_are_made_in_order_of_first_use_and_shared(write_text):
    """A quad fans into (1 2 3), (1 3 4) with 4 vertices; unreferenced positions never reach the mesh."""
    r = read(write_text, "v 9 9 9\n" + "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 2 3 4 5\n")
    mesh = r["mesh"]
    np.testing.assert_array_equal(mesh["indices"], [0, 1, 2, 0, 2, 3])
    np.testing.assert_array_equal(mesh["positions"], [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]])
    assert mesh["normals"].shape == (0, 3) and mesh["uvs"].shape == (0, 2) and mesh["tangents"].shape == (0, 4)


def test_negative_indices_count_back_from_the_current_lists(write_text):
    """f -3 -2 -1 after three positions is the triangle of those positions."""
    r = read(write_text, TRIANGLE + "f -3 -2 -1\n")
    np.testing.assert_array_equal(r["mesh"]["positions"], [[0, 0, 0], [1, 0, 0], [0, 1, 0]])


def test_corners_with_distinct_attributes_are_distinct_vertices(write_text):
    """The same position with two texcoords gives two vertices; repeated corners reuse theirs."""
    text = TRIANGLE + "vt 0 0\nvt 1 1\nf 1/1 2/1 3/1\nf 1/2 2/1 3/1\n"
    mesh = read(write_text, text)["mesh"]
    assert mesh["vertex_count"] == 4
    np.testing.assert_array_equal(mesh["indices"], [0, 1, 2, 3, 1, 2])
    np.testing.assert_array_equal(mesh["uvs"], [[0, 0], [0, 0], [0, 0], [1, 1]])


def test_late_attributes_fill_earlier_vertices(write_text):
    """uvs of earlier vertices are (0, 0); normals (0, 0, 0) before and (0, 0, 1) after the first normal."""
    text = TRIANGLE + "v 1 1 0\nv 2 2 0\nvt 0.5 0.25\nvn 1 0 0\nf 1 2 3\nf 4/1/1 1/1/1 5\n"
    mesh = read(write_text, text)["mesh"]
    np.testing.assert_array_equal(mesh["uvs"], [[0, 0], [0, 0], [0, 0], [0.5, 0.25], [0.5, 0.25], [0, 0]])
    np.testing.assert_array_equal(
        mesh["normals"], [[0, 0, 0], [0, 0, 0], [0, 0, 0], [1, 0, 0], [1, 0, 0], [0, 0, 1]]
    )
    np.testing.assert_array_equal(mesh["indices"], [0, 1, 2, 3, 4, 5])


@pytest.mark.parametrize(
    "line, position",
    [
        ("v 1 2", [1, 2, 0]),
        ("v 1 abc 3", [1, 0, 3]),
        ("v 1 2 3 4", [1, 2, 3]),
        ("v +1.5 -2e1 .25", [1.5, -20, 0.25]),
        ("v 1e50 -1e50 1e-50", [np.inf, -np.inf, 0]),
        ("v inf -Infinity NaN", [np.inf, -np.inf, np.nan]),
        ("v 1,5 0x10 nan(1)", [0, 0, 0]),
        ("v ++1 1. 1e", [0, 1, 0]),
        ("\u00a0 v\t1\u20002\u30003 \u00a0", [1, 2, 3]),
    ],
)
def test_numbers_are_read_forgivingly(write_text, line, position):
    """A token that is not wholly a decimal number, or is missing, is 0; extra tokens are ignored."""
    mesh = read(write_text, line + "\nv 0 0 0\nv 0 0 0\nf 1 2 3\n")["mesh"]
    np.testing.assert_array_equal(mesh["positions"][0], np.float32(position))


@pytest.mark.parametrize(
    "text, message",
    [
        (TRIANGLE + "f 1 2\n", "OBJ parse error at line 4: face has fewer than 3 vertices"),
        ("# c\n\n" + TRIANGLE + "f\n", "OBJ parse error at line 6: face has fewer than 3 vertices"),
        (TRIANGLE + "f 1 2 3 # note\n", "OBJ parse error at line 4: face vertex missing position index"),
        (TRIANGLE + "f 0 1 2\n", "OBJ parse error at line 4: face vertex missing position index"),
        (TRIANGLE + "f 1 2 99999999999\n", "OBJ parse error at line 4: face vertex missing position index"),
        (TRIANGLE + "f -4 -2 -1\n", "OBJ parse error at line 4: position index -4 out of bounds (1..=3)"),
        (TRIANGLE + "f 1 2 4\n", "OBJ parse error at line 4: position index 4 out of bounds (1..=3)"),
        (TRIANGLE + "vt 0 0\nf 1/2 2/2 3/2\n", "OBJ parse error at line 5: texcoord index 2 out of bounds (1..=1)"),
        (TRIANGLE + "f 1//1 2 3\n", "OBJ parse error at line 4: normal index 1 out of bounds (1..=0)"),
        (
            TRIANGLE + "f 1 2 3\r\nf 1 2 -2147483648\r\n",
            "OBJ parse error at line 5: position index -2147483648 out of bounds (1..=3)",
        ),
    ],
)
def test_face_errors_name_the_line(write_text, text, message):
    """Face errors are Render errors with the line number, the index as written and the list size."""
    with pytest.raises(RuntimeError) as e:
        read(write_text, text)
    assert str(e.value) == "[Render] Render error: " + message


@pytest.mark.parametrize("text", [TRIANGLE + "f 1/0/0 2 3\n", TRIANGLE + "f 1/ 2// 3/x/+\n"])
def test_zero_or_unreadable_texcoord_and_normal_indices_are_absent(write_text, text):
    """An index part of 0, empty or unreadable means no texcoord / normal, never an error."""
    mesh = read(write_text, text)["mesh"]
    assert mesh["vertex_count"] == 3 and mesh["uvs"].shape == (0, 2) and mesh["normals"].shape == (0, 3)


def test_names_groups_and_statements(write_text):
    """usemtl without a name keeps the material; g without a name ends the group; only the first name
    token counts; declared names without faces keep empty arrays; case matters."""
    text = TRIANGLE + "usemtl red\nusemtl\ng a b\nf 1 2 3\ng\nf 1 2 3\nUSEMTL blue\ns 1\nl 1 2\nusemtl idle\ng Empty\n"
    r = read(write_text, text)
    assert {k: v.tolist() for k, v in r["groups"].items()} == {"red": [0, 1], "idle": []}
    assert {k: v.tolist() for k, v in r["g_groups"].items()} == {"a": [0], "Empty": []}
    assert r["o_groups"] == {}


def test_vertices_without_faces_give_an_empty_mesh(write_text):
    """Vertices but no faces: no vertices, no triangles, and the declared names with empty arrays."""
    r = read(write_text, TRIANGLE + "o only\n")
    mesh = r["mesh"]
    assert (mesh["vertex_count"], mesh["triangle_count"]) == (0, 0)
    assert mesh["positions"].shape[0] == 0 and mesh["indices"].shape == (0,)
    assert r["o_groups"]["only"].shape == (0,) and r["o_groups"]["only"].dtype == np.uint32


@pytest.mark.parametrize(
    "library, expected",
    [
        ("newmtl a\nKd 1\n", {"a": (1.0, np.float32(0.8), np.float32(0.8))}),
        ("newmtl a\nKd\n", {"a": (np.float32(0.8),) * 3}),
        ("newmtl a\nKd 0.5 0.5 0.5\nnewmtl a\nKd 0.25 x\n", {"a": (0.25, np.float32(0.8), np.float32(0.8))}),
        ("Kd 1 1 1\nnewmtl\nkd 1 1 1\nNEWMTL b\n", {"": (0.0, 0.0, 0.0)}),
        ("", {}),
        ("# only a comment\n", {}),
    ],
)
def test_mtl_colours_defaults_and_names(write_text, library, expected):
    """Kd defaults each missing number to 0.8; a repeated name keeps the later material; statements before
    newmtl and keywords in another case are ignored; newmtl without a name is the empty name."""
    write_text("lib.mtl", library)
    r = read(write_text, "mtllib lib.mtl\n")
    assert {d["name"]: d["diffuse_color"] for d in r["materials"]} == expected


def test_mtl_ambient_specular_and_texture_statements(write_text):
    """Ka/Ks default to 0; map_Kd keeps its first token (an option too) and the last statement; a bare
    map_Kd changes nothing."""
    write_text("lib.mtl", "newmtl a\nKa 1\nKs 0 2\nmap_Kd first.png\nmap_Kd -bm 0.5 second.png\nmap_Kd\n")
    (mat,) = read(write_text, "mtllib lib.mtl\n")["materials"]
    assert mat["ambient_color"] == (1.0, 0.0, 0.0) and mat["specular_color"] == (0.0, 2.0, 0.0)
    assert mat["diffuse_texture"] == "-bm"


def test_libraries_are_found_beside_the_obj_and_may_repeat(write_text, tmp_path, monkeypatch):
    """mtllib is relative to the OBJ's folder (a bare OBJ name: the working directory); a library named twice
    adds its materials twice; missing libraries, directories and FIFOs add nothing."""
    write_text("sub/lib.mtl", "newmtl a\n")
    (tmp_path / "sub" / "dir.mtl").mkdir()
    os.mkfifo(tmp_path / "sub" / "fifo.mtl")
    obj = write_text("sub/m.obj", "mtllib lib.mtl\nmtllib missing.mtl\nmtllib dir.mtl\nmtllib fifo.mtl\nmtllib lib.mtl\n")
    assert [d["name"] for d in m.io_import_obj_py(obj)["materials"]] == ["a", "a"]
    monkeypatch.chdir(tmp_path / "sub")
    assert [d["name"] for d in m.io_import_obj_py("m.obj")["materials"]] == ["a", "a"]


def test_line_endings_and_unicode_whitespace(write_text):
    """CR LF reads like LF; the last line needs no line feed; Unicode spaces separate tokens."""
    crlf = read(write_text, "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3", "crlf.obj")
    lf = read(write_text, "v\u20280 0 0\nv 1 0 0\nv 0 1 0\n\u3000f 1 2 3\n", "lf.obj")
    np.testing.assert_array_equal(crlf["mesh"]["positions"], lf["mesh"]["positions"])
    np.testing.assert_array_equal(crlf["mesh"]["indices"], lf["mesh"]["indices"])


@pytest.mark.parametrize(
    "name, content, message",
    [
        ("bad.obj", b"v 0 0 0\n\xff\n", "[IO] IO error: stream did not contain valid UTF-8"),
        ("surrogate.obj", b"g \xed\xa0\x80\n", "[IO] IO error: stream did not contain valid UTF-8"),
        ("missing.obj", None, "[IO] IO error: No such file or directory (os error 2)"),
        ("folder", "dir", "[IO] IO error: Is a directory (os error 21)"),
        ("fifo.obj", "fifo", "[IO] IO error: not a regular file"),
    ],
)
def test_file_errors_are_io_errors(write_text, tmp_path, name, content, message):
    """Bad UTF-8, missing files, folders and FIFOs (never waited on) raise the IO kind."""
    path = tmp_path / name
    if content == "dir":
        path.mkdir()
    elif content == "fifo":
        os.mkfifo(path)
    elif content is not None:
        path.write_bytes(content)
    with pytest.raises(RuntimeError) as e:
        m.io_import_obj_py(str(path))
    assert str(e.value) == message


def test_bad_utf8_in_a_library_drops_that_library_only(write_text):
    """A library that cannot be read adds no materials and does not fail the OBJ."""
    write_text("bad.mtl", b"newmtl a\n\xc0\x80\n")
    write_text("good.mtl", "newmtl b\n")
    r = read(write_text, "mtllib bad.mtl\nmtllib good.mtl\n")
    assert [d["name"] for d in r["materials"]] == ["b"]


@pytest.mark.parametrize("path", [b"m.obj", 3, None])
def test_path_must_be_str(path):
    """bytes, numbers and None are refused by the argument conversion."""
    with pytest.raises(TypeError, match="argument 'path'"):
        m.io_import_obj_py(path)
    with pytest.raises(TypeError):
        m.io_import_obj_py(path=path)
