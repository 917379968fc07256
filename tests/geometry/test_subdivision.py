"""Loop subdivision, uniform and adaptive, with creases and sharp boundaries."""

import math

import numpy as np
import pytest
import trimesh
from geometry_support import assert_closed_outward, make_mesh, weld

from mervane import _mervane as m

TRIANGLE = make_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2])
TETRA_P = np.array([[1, 1, 1], [1, -1, -1], [-1, 1, -1], [-1, -1, 1]], np.float32)
TETRA = make_mesh(TETRA_P, [0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2])


def welded(d):
    """A trimesh copy with shared vertices (the primitives duplicate seams and poles)."""
    p = d["positions"].astype(np.float64)
    t = trimesh.Trimesh(p, weld(p, d["indices"].reshape(-1, 3).astype(np.int64), 1e-5), process=True)
    t.update_faces(t.nondegenerate_faces())
    t.remove_unreferenced_vertices()
    return make_mesh(t.vertices, t.faces)


def assert_same_points(a, b, atol):
    """Both point sets hold the same points, in any order."""
    from scipy.spatial import cKDTree

    a, b = np.asarray(a, np.float64), np.asarray(b, np.float64)
    assert a.shape == b.shape
    assert cKDTree(b).query(a)[0].max() <= atol and cKDTree(a).query(b)[0].max() <= atol


def sorted_rows(a, decimals=5):
    a = np.round(np.asarray(a, np.float64), decimals) + 0.0
    return a[np.lexsort(a.T[::-1])]


def test_single_triangle_with_sharp_boundary():
    """One level: 6 vertices, 4 triangles; corners move to 3/4 + 1/8 + 1/8, edge points are midpoints."""
    d = m.geometry_subdivide_py(TRIANGLE, 1)
    assert (d["vertex_count"], d["triangle_count"]) == (6, 4)
    np.testing.assert_allclose(d["positions"][:3], [[0.125, 0.125, 0], [0.75, 0.125, 0], [0.125, 0.75, 0]])
    np.testing.assert_allclose(sorted_rows(d["positions"][3:]), sorted_rows([[0.5, 0, 0], [0.5, 0.5, 0], [0, 0.5, 0]]))
    np.testing.assert_array_equal(d["normals"], [[0, 0, 1]] * 6)


def test_single_triangle_without_boundary_rule_keeps_corners():
    """preserve_boundary False: corners (two neighbours) stay, edge points are still midpoints."""
    d = m.geometry_subdivide_py(TRIANGLE, 1, None, False)
    np.testing.assert_array_equal(d["positions"][:3], TRIANGLE["positions"])
    np.testing.assert_allclose(sorted_rows(d["positions"][3:]), sorted_rows([[0.5, 0, 0], [0.5, 0.5, 0], [0, 0.5, 0]]))


def test_children_keep_the_winding():
    """Each triangle becomes (a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)."""
    d = m.geometry_subdivide_py(TRIANGLE, 1)
    t = d["indices"].reshape(4, 3)
    assert [t[0][0], t[1][0], t[2][0]] == [0, 1, 2]
    ab, bc, ca = t[0][1], t[1][1], t[2][1]
    np.testing.assert_array_equal(t, [[0, ab, ca], [1, bc, ab], [2, ca, bc], [ab, bc, ca]])


def test_tetrahedron_uses_the_loop_masks():
    """Closed tetrahedron: vertices 5/8 p + 3/16 sum, edge points 3/8 (a + b) + 1/8 (c + d)."""
    d = m.geometry_subdivide_py(TETRA, 1)
    p = TETRA_P.astype(np.float64)
    corners = [(1 - 3 * 3 / 16) * p[i] + 3 / 16 * (p.sum(axis=0) - p[i]) for i in range(4)]
    np.testing.assert_allclose(d["positions"][:4], corners, atol=1e-6)
    edges = []
    for a in range(4):
        for b in range(a + 1, 4):
            c, e = [i for i in range(4) if i not in (a, b)]
            edges.append(3 / 8 * (p[a] + p[b]) + 1 / 8 * (p[c] + p[e]))
    np.testing.assert_allclose(sorted_rows(d["positions"][4:]), sorted_rows(edges), atol=1e-5)
    assert_closed_outward(d)


@pytest.mark.parametrize(
    "base",
    [
        welded(m.geometry_generate_primitive_py("cube")),
        welded(m.geometry_generate_primitive_py("sphere", {"rings": 8, "radial_segments": 12})),
        make_mesh(trimesh.creation.icosphere(2).vertices, trimesh.creation.icosphere(2).faces),
    ],
    ids=["cube", "sphere", "icosphere"],
)
@pytest.mark.parametrize("levels", [1, 2])
def test_closed_meshes_stay_closed_and_match_an_independent_loop(base, levels):
    """Closed meshes stay watertight and outward; vertex positions equal trimesh's Loop subdivision."""
    d = m.geometry_subdivide_py(base, levels)
    assert_closed_outward(d)
    assert d["triangle_count"] == base["indices"].size // 3 * 4**levels
    v, f = base["positions"].astype(np.float64), base["indices"].reshape(-1, 3)
    ref, _ = trimesh.remesh.subdivide_loop(v, f, iterations=levels)
    assert_same_points(d["positions"], ref, atol=1e-5)


def test_flat_uvs_follow_positions():
    """Uvs take part with the same masks: on a flat mesh with uv = (x, z) they stay equal to (x, z)."""
    pos, uv, idx = m.grid_generate(4, 4, (1.0, 1.0), "min")
    d = m.geometry_subdivide_py(make_mesh(pos, idx, uvs=uv * 3), 2)
    np.testing.assert_allclose(d["uvs"], d["positions"][:, [0, 2]], atol=1e-5)


def test_stale_attributes_read_as_absent():
    """8 vertices with 3 uvs: uvs untouched (absent) after a level; tangents are absent once a level ran."""
    cube = welded(m.geometry_generate_primitive_py("cube"))
    cube["uvs"] = np.zeros((3, 2), np.float32)
    cube["tangents"] = np.tile(np.float32([1, 0, 0, 1]), (8, 1))
    d = m.geometry_subdivide_py(cube, 1)
    assert d["uvs"].shape == (0, 2) and d["tangents"].shape == (0, 4)


def test_zero_levels_returns_the_mesh_unchanged():
    """levels 0 keeps every array, normals and tangents included, without recomputing."""
    d = make_mesh(TETRA_P, TETRA["indices"], normals=np.ones((4, 3)), tangents=np.ones((4, 4)))
    out = m.geometry_subdivide_py(d, 0)
    np.testing.assert_array_equal(out["normals"], d["normals"])
    np.testing.assert_array_equal(out["tangents"], d["tangents"])


def test_vertices_without_triangles():
    """No triangles: positions unchanged, no indices, every normal (0, 0, 1), even at many levels."""
    d = make_mesh(TETRA_P, [])
    for levels in [1, 4_000_000_000]:
        out = m.geometry_subdivide_py(d, levels)
        np.testing.assert_array_equal(out["positions"], TETRA_P)
        assert out["indices"].size == 0
        np.testing.assert_array_equal(out["normals"], [[0, 0, 1]] * 4)


def test_creases_make_midpoints_and_sharp_vertices():
    """A crease across a closed tetrahedron: its edge point is the midpoint; vertices with two creases follow the crease rule."""
    creases = np.array([[0, 1], [1, 0], [1, 2]], np.uint32)
    d = m.geometry_subdivide_py(TETRA, 1, creases)
    p = TETRA_P.astype(np.float64)
    mids = d["positions"][4:]
    assert any(np.allclose(q, (p[0] + p[1]) / 2) for q in mids)
    np.testing.assert_allclose(d["positions"][1], 0.75 * p[1] + 0.125 * (p[0] + p[2]), atol=1e-6)
    # Without the boundary rule the creases only make midpoints; the vertices stay smooth.
    smooth = m.geometry_subdivide_py(TETRA, 1, creases, False)
    np.testing.assert_allclose(smooth["positions"][1], m.geometry_subdivide_py(TETRA, 1)["positions"][1], atol=1e-6)
    assert any(np.allclose(q, (p[0] + p[1]) / 2) for q in smooth["positions"][4:])


def test_creases_beyond_the_vertex_count_change_nothing():
    """Crease pairs naming missing vertices are ignored; strided crease arrays are read by rows."""
    far = np.array([[7, 9], [0, 9]], np.uint32)
    np.testing.assert_array_equal(
        m.geometry_subdivide_py(TETRA, 1, far)["positions"], m.geometry_subdivide_py(TETRA, 1)["positions"]
    )
    strided = np.array([[0, 5, 1], [1, 5, 2]], np.uint32)[:, ::2]
    np.testing.assert_array_equal(
        m.geometry_subdivide_py(TETRA, 1, strided)["positions"],
        m.geometry_subdivide_py(TETRA, 1, np.array([[0, 1], [1, 2]], np.uint32))["positions"],
    )


def test_trailing_index_remainder_is_dropped():
    """Seven indices: the seventh does not survive a level."""
    d = {"positions": TETRA_P, "indices": np.array([0, 1, 2], np.uint32)}
    out = m.geometry_subdivide_py(d, 1)
    assert out["indices"].size == 12


@pytest.mark.parametrize(
    "kwargs,error,message",
    [
        ({"levels": -1}, OverflowError, "out of range"),
        ({"levels": None}, TypeError, "argument 'levels'"),
        ({"creases": np.zeros((2, 2), np.int32)}, TypeError, "argument 'creases'"),
        ({"creases": np.zeros((2, 3), np.uint32)}, ValueError, r"creases must have shape \(K, 2\)"),
        ({"creases": np.zeros(4, np.uint32)}, TypeError, "argument 'creases'"),
        ({"preserve_boundary": 1}, TypeError, "argument 'preserve_boundary'"),
        (
            {"levels": 30},
            ValueError,
            "^subdivision to 30 levels would produce at least 805306368 indices; the limit is 402653184 indices$",
        ),
        ({"mesh": make_mesh(TETRA_P, [0, 1, 4])}, IndexError, "out of range for 4 vertices"),
        ({"mesh": {"indices": np.zeros(3, np.uint32)}, "creases": np.zeros((2, 3), np.uint32)}, ValueError, "positions"),
    ],
)
def test_subdivide_errors(kwargs, error, message):
    """Arguments first, then the mesh, then creases; out-of-range indices and absurd levels are refused."""
    args = {"mesh": TETRA, "levels": 1} | kwargs
    with pytest.raises(error, match=message):
        m.geometry_subdivide_py(**args)


# ---- adaptive ------------------------------------------------------------------------------


def scaled_triangle(edge):
    """A triangle whose longest edge is `edge`."""
    return make_mesh([[0, 0, 0], [edge, 0, 0], [edge * 0.5, edge * 0.5, 0]], [0, 1, 2])


@pytest.mark.parametrize(
    "mesh,kwargs,levels",
    [
        (scaled_triangle(4.0), {"edge_length_limit": 1.0}, 2),
        (scaled_triangle(1.5), {"edge_length_limit": 1.0}, 1),
        (scaled_triangle(0.5), {"edge_length_limit": 1.0}, 0),
        (scaled_triangle(400.0), {"edge_length_limit": 1.0}, 3),
        (scaled_triangle(400.0), {"edge_length_limit": 1.0, "max_levels": 1}, 1),
        (TETRA, {"curvature_threshold": 2.0}, 0),
        (TETRA, {"curvature_threshold": 0.5}, 3),
        (TETRA, {"curvature_threshold": 0.5, "edge_length_limit": 1.0, "max_levels": 2}, 2),
        (TETRA, {"edge_length_limit": 0.0, "curvature_threshold": -1.0}, 0),
        (TETRA, {}, 0),
    ],
)
def test_adaptive_level_count(mesh, kwargs, levels):
    """Length levels ceil(log2(longest / limit)), curvature levels ceil(angle / threshold) - 1, capped."""
    d = m.geometry_subdivide_adaptive_py(mesh, **kwargs)
    assert d["triangle_count"] == mesh["indices"].size // 3 * 4**levels
    if levels == 0:
        np.testing.assert_array_equal(d["positions"], mesh["positions"])


def test_adaptive_right_angle_gives_three_levels():
    """A dihedral angle of pi/2 with threshold 0.5 gives r = 4 and so C = 3."""
    fold = make_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], [0, 1, 2, 0, 3, 1])
    assert math.acos(0) / 0.5 == pytest.approx(math.pi)
    d = m.geometry_subdivide_adaptive_py(fold, None, 0.5, 5)
    assert d["triangle_count"] == 2 * 4**3


def test_adaptive_without_limits_keeps_normals():
    """With no limit the mesh comes back as given, normals included."""
    d = make_mesh(TETRA_P, TETRA["indices"], normals=np.ones((4, 3)))
    np.testing.assert_array_equal(m.geometry_subdivide_adaptive_py(d)["normals"], d["normals"])


@pytest.mark.parametrize(
    "kwargs,error,message",
    [
        ({"max_levels": None}, TypeError, "argument 'max_levels'"),
        ({"edge_length_limit": "x"}, TypeError, "argument 'edge_length_limit'"),
        ({"creases": np.zeros((1, 2), np.int32)}, TypeError, "argument 'creases'"),
        ({"creases": np.zeros((1, 3), np.uint32)}, ValueError, r"creases must have shape \(K, 2\)"),
        ({"mesh": make_mesh(TETRA_P, [0, 1, 9]), "edge_length_limit": 0.1}, IndexError, "out of range"),
    ],
)
def test_adaptive_errors(kwargs, error, message):
    """Arguments are converted in order; creases and indices are checked."""
    args = {"mesh": TETRA} | kwargs
    with pytest.raises(error, match=message):
        m.geometry_subdivide_adaptive_py(**args)


def test_signatures():
    """Both functions carry their text signatures."""
    assert m.geometry_subdivide_py.__text_signature__ == "(mesh, levels, creases=None, preserve_boundary=None)"
    assert m.geometry_subdivide_adaptive_py.__text_signature__ == (
        "(mesh, edge_length_limit=None, curvature_threshold=None, max_levels=3, creases=None, preserve_boundary=None)"
    )
