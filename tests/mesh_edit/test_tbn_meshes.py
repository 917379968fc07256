"""mesh_generate_cube_tbn and mesh_generate_plane_tbn."""

import numpy as np
import pytest

from mervane import _mervane as m

# Per cube face (four vertices each, in order): normal, tangent, bitangent.
CUBE_FACES = [
    ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
    ((0, 0, -1), (-1, 0, 0), (0, 1, 0)),
    ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
    ((1, 0, 0), (0, 0, -1), (0, 1, 0)),
    ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
    ((0, 1, 0), (1, 0, 0), (0, 0, -1)),
]


def test_cube_layout_and_frames():
    """24 vertices, 36 indices and one frame per vertex; every frame of a face is the face's own."""
    d = m.mesh_generate_cube_tbn()
    assert list(d) == ["vertices", "indices", "tbn_data"]
    assert len(d["vertices"]) == 24 and len(d["indices"]) == 36 and len(d["tbn_data"]) == 24
    assert list(d["vertices"][0]) == ["position", "normal", "uv"]
    assert list(d["tbn_data"][0]) == ["tangent", "bitangent", "normal", "handedness"]
    assert d["vertices"][0] == {"position": [-1.0, -1.0, 1.0], "normal": [0.0, 0.0, 1.0], "uv": [0.0, 0.0]}
    assert d["indices"][:6] == [0, 1, 2, 2, 3, 0]
    for f, (normal, tangent, bitangent) in enumerate(CUBE_FACES):
        for frame in d["tbn_data"][4 * f:4 * f + 4]:
            np.testing.assert_allclose(frame["normal"], normal, atol=1e-6)
            np.testing.assert_allclose(frame["tangent"], tangent, atol=1e-6)
            np.testing.assert_allclose(frame["bitangent"], bitangent, atol=1e-6)
            assert frame["handedness"] == 1.0


def test_cube_winds_outward():
    """Every cube triangle faces the same way as its vertices' normal."""
    d = m.mesh_generate_cube_tbn()
    p = np.array([v["position"] for v in d["vertices"]])
    n = np.array([v["normal"] for v in d["vertices"]])
    for a, b, c in np.array(d["indices"]).reshape(-1, 3):
        assert np.dot(np.cross(p[b] - p[a], p[c] - p[a]), n[a]) > 0


def test_plane_two_by_two():
    """The smallest plane: four corners, two triangles, tangent +x, bitangent -z, normal +y."""
    d = m.mesh_generate_plane_tbn(2, 2)
    assert [v["position"] for v in d["vertices"]] == [[-1, 0, -1], [1, 0, -1], [-1, 0, 1], [1, 0, 1]]
    assert [v["uv"] for v in d["vertices"]] == [[0, 0], [1, 0], [0, 1], [1, 1]]
    assert d["indices"] == [0, 2, 1, 1, 2, 3]
    for frame in d["tbn_data"]:
        assert frame == {"tangent": [1.0, 0.0, 0.0], "bitangent": [0.0, 0.0, -1.0], "normal": [0.0, 1.0, 0.0],
                         "handedness": 1.0}


def test_plane_counts_and_uvs():
    """width x height vertices row by row, 6 (w-1)(h-1) indices; uvs are single-precision quotients."""
    d = m.mesh_generate_plane_tbn(width=4, height=2)
    assert len(d["vertices"]) == 8 and len(d["indices"]) == 18
    assert d["vertices"][1]["uv"] == [float(np.float32(1) / np.float32(3)), 0.0]
    assert d["vertices"][4]["position"] == [-1.0, 0.0, 1.0]


@pytest.mark.parametrize(
    "width, height, exc",
    [(1, 5, ValueError), (0, 0, ValueError), (5, 1, ValueError), (-1, 2, OverflowError), (2, 2**32, OverflowError),
     (100000, 100000, ValueError)],
)
def test_plane_bad_sizes(width, height, exc):
    """Sides below 2 are refused, so are negative or too large integers and grids beyond the size limit."""
    with pytest.raises(exc) as info:
        m.mesh_generate_plane_tbn(width, height)
    if exc is ValueError and min(width, height) < 2:
        assert str(info.value) == "width and height must be >= 2"


def test_documentation_and_argument_types():
    """Documentation texts, signatures and the argument TypeError."""
    assert m.mesh_generate_cube_tbn.__doc__ == "Generate TBN data for a unit cube (24 vertices, 36 indices, 24 TBN entries)."
    assert m.mesh_generate_plane_tbn.__doc__ == "Generate TBN data for a planar grid of `width` x `height` vertices."
    assert m.mesh_generate_plane_tbn.__text_signature__ == "(width, height)"
    with pytest.raises(TypeError, match="^argument 'height': "):
        m.mesh_generate_plane_tbn(2, 2.5)
    with pytest.raises(TypeError):
        m.mesh_generate_cube_tbn(1)
