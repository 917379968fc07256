"""io_import_gltf_py: the first triangle primitive of a glTF file as a mesh dict."""

import json
import os
import struct

import numpy as np
import pytest
import trimesh
from gltf_support import TETRA_IDX, TETRA_POS, Builder
from geometry_support import MESH_KEYS

from mervane import _mervane as m


def full_builder(index_type=np.uint32):
    normals = TETRA_POS - 0.25
    uvs = np.array([[0, 0], [1, 0], [0, 1], [0.5, 0.5]], np.float32)
    return Builder().mesh(TETRA_POS, TETRA_IDX.astype(index_type), normals=normals, uvs=uvs)


def assert_same(out, expected):
    assert list(out) == MESH_KEYS
    for key, value in expected.items():
        np.testing.assert_array_equal(out[key], value, err_msg=key)
        assert out[key].dtype == np.asarray(value).dtype or key.endswith("count")


@pytest.mark.parametrize("form", ["glb", "bin", "datauri"])
@pytest.mark.parametrize("index_type", [np.uint8, np.uint16, np.uint32])
def test_forms_and_index_types_read_equal(tmp_path, form, index_type):
    """.glb, .gltf + .bin and .gltf with a data URI give the same dict; indices widen to uint32."""
    path = full_builder(index_type).save(tmp_path / ("t.glb" if form == "glb" else "t.gltf"), form)
    out = m.io_import_gltf_py(path)
    assert_same(
        out,
        {
            "positions": TETRA_POS,
            "normals": TETRA_POS - 0.25,
            "uvs": np.array([[0, 0], [1, 0], [0, 1], [0.5, 0.5]], np.float32),
            "tangents": np.zeros((0, 4), np.float32),
            "indices": TETRA_IDX.astype(np.uint32),
        },
    )
    assert (out["vertex_count"], out["triangle_count"]) == (4, 4)


@pytest.mark.parametrize(
    "uvs, expected",
    [
        (np.array([[0, 255], [128, 1]], np.uint8), np.float32([[0, 255], [128, 1]]) * np.float32(1 / 255)),
        (np.array([[0, 65535], [32768, 1]], np.uint16), np.float32([[0, 65535], [32768, 1]]) * np.float32(1 / 65535)),
    ],
)
def test_normalized_integer_uvs_widen(tmp_path, uvs, expected):
    """u8 and u16 texture coordinates become c times the float nearest 1/255 or 1/65535."""
    b = Builder().mesh(TETRA_POS[:3], np.array([0, 1, 2], np.uint16), uvs=np.vstack([uvs, uvs[:1]]), uv_normalized=True)
    out = m.io_import_gltf_py(b.save(tmp_path / "u.glb", "glb"))
    np.testing.assert_array_equal(out["uvs"][:2], expected)
    assert out["uvs"][0, 1] == 1.0


def test_sparse_positions_are_substituted(tmp_path):
    """Sparse values replace their elements of the base positions."""
    sparse = (np.array([1, 3], np.uint16), np.array([[5, 5, 5], [7, 8, 9]], np.float32))
    b = Builder().mesh(TETRA_POS, TETRA_IDX.astype(np.uint16), sparse_positions=sparse)
    out = m.io_import_gltf_py(b.save(tmp_path / "s.gltf", "datauri"))
    expected = TETRA_POS.copy()
    expected[[1, 3]] = sparse[1]
    np.testing.assert_array_equal(out["positions"], expected)


@pytest.mark.parametrize("count, indices", [(6, np.arange(6, dtype=np.uint32)), (5, None)])
def test_without_indices_every_three_positions_are_a_triangle(tmp_path, count, indices):
    """No index accessor: 0..N-1 when N is a multiple of 3, else no triangles (an error)."""
    b = Builder().mesh(np.zeros((count, 3), np.float32))
    path = b.save(tmp_path / "n.glb", "glb")
    if indices is None:
        with pytest.raises(RuntimeError, match=r"^\[Render\] Render error: glTF contains no mesh primitives$"):
            m.io_import_gltf_py(path)
    else:
        out = m.io_import_gltf_py(path)
        np.testing.assert_array_equal(out["indices"], indices)
        assert out["normals"].shape == (0, 3) and out["uvs"].shape == (0, 2)


def test_only_the_first_primitive_of_the_first_mesh_with_one(tmp_path):
    """An empty mesh is skipped; a second primitive and a later mesh are not read."""
    b = full_builder()
    prim = b.gltf.meshes[0].primitives[0]
    second = Builder().mesh(TETRA_POS[:3] + 10).gltf.meshes[0].primitives[0]
    b.gltf.meshes = [type(b.gltf.meshes[0])(primitives=[]), type(b.gltf.meshes[0])(primitives=[prim, second])]
    out = m.io_import_gltf_py(b.save(tmp_path / "p.gltf", "datauri"))
    np.testing.assert_array_equal(out["positions"], TETRA_POS)


def gltf_json(tmp_path, edit):
    """A .gltf with a data URI whose JSON `edit` changes; returns its path."""
    path = full_builder().save(tmp_path / "e.gltf", "datauri")
    doc = json.loads(open(path).read())
    edit(doc)
    with open(path, "w") as f:
        json.dump(doc, f)
    return path


def set_in(doc, keys, value):
    target = doc
    for k in keys[:-1]:
        target = target[k]
    target[keys[-1]] = value


@pytest.mark.parametrize(
    "keys, value, message",
    [
        (["meshes"], [], "glTF contains no mesh primitives"),
        (["meshes", 0, "primitives", 0, "mode"], 1, "glTF primitive mode 1 is not a triangle list"),
        (["meshes", 0, "primitives", 0, "mode"], 5, "glTF primitive mode 5 is not a triangle list"),
        (["accessors", 3, "componentType"], 5122, "glTF index accessor 3: unsupported component type 5122"),
        (["accessors", 3, "componentType"], 5126, "glTF index accessor 3: unsupported component type 5126"),
        (["accessors", 2, "componentType"], 5120, r"glTF accessor 2 \(TEXCOORD_0\) has unsupported component type 5120"),
        (["accessors", 3, "count"], 10**6, "glTF index accessor 3: accessor reaches beyond its buffer view"),
        (["accessors", 3, "byteOffset"], 4000, "glTF index accessor 3: accessor reaches beyond its buffer view"),
        (["accessors", 0, "count"], 10**6, "glTF contains no mesh primitives"),
    ],
)
def test_content_errors_are_render_errors(tmp_path, keys, value, message):
    """Non-triangle modes, disallowed component types and index ranges beyond the data; an unreadable
    POSITION counts as absent."""
    path = gltf_json(tmp_path, lambda doc: set_in(doc, keys, value))
    with pytest.raises(RuntimeError, match=r"^\[Render\] Render error: " + message + "$"):
        m.io_import_gltf_py(path)


def test_unreadable_normals_count_as_absent(tmp_path):
    path = gltf_json(tmp_path, lambda doc: set_in(doc, ["accessors", 1, "byteOffset"], 10**6))
    out = m.io_import_gltf_py(path)
    assert out["normals"].shape == (0, 3) and out["vertex_count"] == 4


def test_file_errors_are_io_errors(tmp_path):
    """Missing files, folders, FIFOs (never waited on), truncated GLB chunks, bad JSON and buffers that cannot
    be loaded raise the IO kind."""
    io_error = r"^\[IO\] IO error: "
    with pytest.raises(RuntimeError, match=io_error + "No such file"):
        m.io_import_gltf_py(str(tmp_path / "missing.glb"))
    with pytest.raises(RuntimeError, match=io_error + "Is a directory"):
        m.io_import_gltf_py(str(tmp_path))
    os.mkfifo(tmp_path / "fifo.glb")
    with pytest.raises(RuntimeError, match=io_error + "not a regular file"):
        m.io_import_gltf_py(str(tmp_path / "fifo.glb"))
    glb = full_builder().save(tmp_path / "t.glb", "glb")
    data = open(glb, "rb").read()
    for cut in [10, 30, len(data) - 8]:
        (tmp_path / "cut.glb").write_bytes(data[:cut])
        with pytest.raises(RuntimeError, match=io_error):
            m.io_import_gltf_py(str(tmp_path / "cut.glb"))
    (tmp_path / "bad.gltf").write_text("{not json")
    with pytest.raises(RuntimeError, match=io_error):
        m.io_import_gltf_py(str(tmp_path / "bad.gltf"))


@pytest.mark.parametrize("kind", ["missing", "fifo", "folder", "wrong size"])
def test_buffer_files_must_be_regular_files_beside_the_document(tmp_path, kind):
    """A buffer URI names a regular file relative to the document's folder; anything else is an IO error."""
    (tmp_path / "sub").mkdir()
    path = full_builder().save(tmp_path / "sub" / "t.gltf", "bin")
    bin_path = tmp_path / "sub" / "t.bin"
    if kind == "missing":
        bin_path.unlink()
    elif kind == "fifo":
        bin_path.unlink()
        os.mkfifo(bin_path)
    elif kind == "folder":
        bin_path.unlink()
        bin_path.mkdir()
    else:
        bin_path.write_bytes(bin_path.read_bytes() + b"xxxx")
    with pytest.raises(RuntimeError, match=r"^\[IO\] IO error: "):
        m.io_import_gltf_py(path)


def test_buffer_is_not_searched_in_the_working_directory(tmp_path, monkeypatch):
    """With the document in a folder, a buffer file in the working directory is not used."""
    (tmp_path / "sub").mkdir()
    path = full_builder().save(tmp_path / "sub" / "t.gltf", "bin")
    os.replace(tmp_path / "sub" / "t.bin", tmp_path / "t.bin")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(RuntimeError, match=r"^\[IO\] IO error: "):
        m.io_import_gltf_py("sub/t.gltf")
    monkeypatch.chdir(tmp_path / "sub")
    os.replace(tmp_path / "t.bin", tmp_path / "sub" / "t.bin")
    assert m.io_import_gltf_py("t.gltf")["vertex_count"] == 4


def test_images_are_not_decoded(tmp_path):
    """An image that is no picture at all, inline or in a missing file, does not fail the read."""

    def add_images(doc):
        doc["images"] = [{"uri": "data:image/png;base64,AAAA"}, {"uri": "missing.png"}]

    assert m.io_import_gltf_py(gltf_json(tmp_path, add_images))["vertex_count"] == 4


@pytest.mark.parametrize("suffix", ["glb", "gltf"])
def test_files_written_by_trimesh(tmp_path, suffix):
    """trimesh's glTF export reads back with its vertices, normals and faces."""
    box = trimesh.creation.icosphere(subdivisions=1)
    path = tmp_path / f"tm.{suffix}"
    box.export(str(path), include_normals=True)
    out = m.io_import_gltf_py(str(path))
    np.testing.assert_allclose(out["positions"], box.vertices, atol=1e-6)
    np.testing.assert_array_equal(out["indices"].reshape(-1, 3), box.faces)
    np.testing.assert_allclose(out["normals"], box.vertex_normals, atol=1e-6)


@pytest.mark.parametrize("path", [b"t.glb", None, 1.5])
def test_path_must_be_str(path):
    with pytest.raises(TypeError, match="argument 'path'"):
        m.io_import_gltf_py(path)
