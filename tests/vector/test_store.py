"""The process-wide vector store and its six Python functions."""

import ast

import numpy as np
import pytest

F64 = np.float64


def ring(*pts):
    return np.array(pts, dtype=F64)


TRI = ring((0, 0), (1, 0), (0, 1))


def test_ids_and_counts_in_a_fresh_process(run_fresh):
    """Ids start at 1, are shared by all kinds, skip refused calls and survive a clear."""
    out = run_fresh(
        """
        import numpy as np
        from mervane import _mervane as m
        tri = np.array([[0, 0], [1, 0], [0, 1]], dtype=np.float64)
        r = [m.get_vector_counts_py()]
        r.append(m.add_polygons_py(tri))
        r.append(m.add_lines_py(tri[:2].copy()))
        r.append(m.add_points_py(np.zeros((2, 2))))
        r.append(m.get_vector_counts_py())
        r.append(m.add_points_py(np.zeros((0, 2))))
        try:
            m.add_points_py(np.zeros((3, 2)), point_size=0.0)
        except RuntimeError:
            pass
        try:
            m.add_polygons_py(tri[:2].copy())
        except RuntimeError:
            pass
        r.append(m.get_vector_counts_py())
        m.clear_vectors_py()
        r.append(m.get_vector_counts_py())
        r.append(m.add_graph_py(tri, np.array([[0, 1], [2, 2]], dtype=np.uint32)))
        r.append(m.get_vector_counts_py())
        print(repr(r))
        """
    )
    assert ast.literal_eval(out) == [
        (0, 0, 0, 0),
        [1],
        [2],
        [3, 4],
        (1, 1, 2, 0),
        [],
        (1, 1, 2, 0),
        (0, 0, 0, 0),
        5,
        (0, 0, 0, 1),
    ]


PLAIN, UPLOAD = "plain", "upload"

POLY = "Polygon exterior must have shape (N, 2); got shape (3, 3)"


@pytest.mark.parametrize(
    "call, kind, text",
    [
        # polygons: array reading (Upload) then the store's checks (Upload)
        (lambda m: m.add_polygons_py(np.zeros((3, 3))), UPLOAD, POLY),
        (lambda m: m.add_polygons_py(TRI, holes=[np.zeros((3, 3))]), UPLOAD, POLY),
        (
            lambda m: m.add_polygons_py(np.zeros((6, 2))[::2]),
            UPLOAD,
            "Polygon exterior array must be C-contiguous (row-major); use np.ascontiguousarray()",
        ),
        (
            lambda m: m.add_polygons_py(ring((0, 0), (np.nan, 2), (1, 1))),
            UPLOAD,
            "Polygon vertex 1 has non-finite coordinates: (NaN, 2)",
        ),
        (lambda m: m.add_polygons_py(TRI[:2].copy()), UPLOAD, "Polygon exterior must have at least 3 vertices"),
        (
            lambda m: m.add_polygons_py(TRI, holes=[TRI, TRI[:2].copy()]),
            UPLOAD,
            "Polygon hole 1 must have at least 3 vertices",
        ),
        # lines: array checks plain, store checks Upload
        (
            lambda m: m.add_lines_py(np.zeros((3, 3))),
            PLAIN,
            "Path must have shape (N, 2); got shape (3, 3)",
        ),
        (
            lambda m: m.add_lines_py(np.zeros((8, 2))[::2]),
            PLAIN,
            "Path array must be C-contiguous (row-major); use np.ascontiguousarray()",
        ),
        (
            lambda m: m.add_lines_py(ring((0, 0), (1e39, -1e39))),
            PLAIN,
            "Path vertex 1 has non-finite coordinates: (inf, -inf)",
        ),
        (lambda m: m.add_lines_py(ring((0, 0))), UPLOAD, "Polyline must have at least 2 vertices"),
        (lambda m: m.add_lines_py(np.zeros((0, 2))), UPLOAD, "Polyline must have at least 2 vertices"),
        # points
        (
            lambda m: m.add_points_py(np.zeros((2, 1))),
            PLAIN,
            "Positions must have shape (N, 2); got shape (2, 1)",
        ),
        (
            lambda m: m.add_points_py(ring((0, 0), (0.5, np.inf))),
            PLAIN,
            "Position 1 has non-finite coordinates: (0.5, inf)",
        ),
        (
            lambda m: m.add_points_py(np.zeros((2, 2)), point_size=0.0),
            UPLOAD,
            "Point size must be positive and finite, got 0",
        ),
        (
            lambda m: m.add_points_py(np.zeros((1, 2)), point_size=-1.5),
            UPLOAD,
            "Point size must be positive and finite, got -1.5",
        ),
        (
            lambda m: m.add_points_py(np.zeros((1, 2)), point_size=float("nan")),
            UPLOAD,
            "Point size must be positive and finite, got NaN",
        ),
        (
            lambda m: m.add_points_py(np.zeros((1, 2)), point_size=float("inf")),
            UPLOAD,
            "Point size must be positive and finite, got inf",
        ),
        # graphs
        (
            lambda m: m.add_graph_py(np.zeros((1, 3)), np.zeros((0, 2), np.uint32)),
            PLAIN,
            "Nodes must have shape (N, 2); got shape (1, 3)",
        ),
        (
            lambda m: m.add_graph_py(ring((0, 0), (np.nan, 1)), np.zeros((0, 2), np.uint32)),
            PLAIN,
            "Node 1 has non-finite coordinates: (NaN, 1)",
        ),
        (
            lambda m: m.add_graph_py(TRI, np.zeros((6, 2), np.uint32)[::2]),
            PLAIN,
            "Edges array must be C-contiguous (row-major); use np.ascontiguousarray()",
        ),
        (
            lambda m: m.add_graph_py(TRI, np.zeros((2, 3), np.uint32)),
            PLAIN,
            "Edges must have shape (M, 2); got shape (2, 3)",
        ),
        (
            lambda m: m.add_graph_py(np.zeros((0, 2)), np.zeros((0, 2), np.uint32)),
            UPLOAD,
            "Graph must have at least one node",
        ),
        (
            lambda m: m.add_graph_py(TRI[:2].copy(), np.array([[2, 0]], np.uint32)),
            UPLOAD,
            "Edge 0 from_node 2 exceeds node count 2",
        ),
        (
            lambda m: m.add_graph_py(TRI[:1].copy(), np.array([[0, 0], [0, 1]], np.uint32)),
            UPLOAD,
            "Edge 1 to_node 1 exceeds node count 1",
        ),
    ],
)
def test_refusals_raise_the_exact_text_and_store_nothing(mv, call, kind, text):
    """Each check raises its own text (plain or as an Upload error) and leaves the counts unchanged."""
    before = mv.get_vector_counts_py()
    with pytest.raises(RuntimeError) as err:
        call(mv)
    expected = text if kind == PLAIN else "[Upload] Upload error: " + text
    assert str(err.value) == expected
    assert mv.get_vector_counts_py() == before


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda m: m.add_points_py(np.zeros((2, 2), np.float32)), TypeError, "positions"),
        (lambda m: m.add_points_py(np.zeros(4)), TypeError, "positions"),
        (lambda m: m.add_points_py([[0.0, 0.0]]), TypeError, "positions"),
        (lambda m: m.add_graph_py(TRI, np.zeros((1, 2), np.int64)), TypeError, "edges"),
        (lambda m: m.add_polygons_py(TRI, holes="abc"), TypeError, "holes"),
        (lambda m: m.add_polygons_py(TRI, holes=[np.zeros((3, 2), np.float32)]), TypeError, "holes"),
        (lambda m: m.add_points_py(np.zeros((1, 2)), fill_color=[1, 0, 0]), ValueError,
         "expected a sequence of length 4 (got 3)"),
        (lambda m: m.add_lines_py(TRI, stroke_color=5), TypeError, "stroke_color"),
        (lambda m: m.add_lines_py(TRI, stroke_width="wide"), TypeError, "stroke_width"),
        (lambda m: m.add_lines_py(), TypeError, "path_coords"),
        # every argument is extracted before any array content is checked
        (lambda m: m.add_polygons_py(np.zeros((3, 3)), fill_color=[1, 0, 0]), ValueError,
         "expected a sequence of length 4 (got 3)"),
        (lambda m: m.add_lines_py(np.zeros((8, 2))[::2], stroke_width="wide"), TypeError, "stroke_width"),
        (lambda m: m.add_graph_py(np.zeros((1, 3)), np.zeros((1, 2), np.int64)), TypeError, "edges"),
    ],
)
def test_argument_errors_name_the_argument(mv, call, exc, text):
    before = mv.get_vector_counts_py()
    with pytest.raises(exc, match=text.replace("(", r"\(").replace(")", r"\)")):
        call(mv)
    assert mv.get_vector_counts_py() == before


def test_column_major_arrays_read_like_their_row_major_copy(mv):
    """An F-order array is accepted and read through its strides: the reported vertex is the logical row."""
    rows = ring((0, 0), (1, 2), (3, np.nan))
    fortran = np.asfortranarray(rows)
    assert not fortran.flags.c_contiguous
    for arr in (rows, fortran):
        with pytest.raises(RuntimeError, match=r"^Path vertex 2 has non-finite coordinates: \(3, NaN\)$"):
            mv.add_lines_py(arr)
    before = mv.get_vector_counts_py()
    ids = mv.add_lines_py(np.asfortranarray(ring((0, 0), (1, 2), (3, 4))))
    assert len(ids) == 1 and mv.get_vector_counts_py()[1] == before[1] + 1


def test_results_and_accepted_edge_values(mv):
    """Graphs return an int, the other adds lists; out-of-range colours, subnormal sizes and self-loops are kept."""
    before = mv.get_vector_counts_py()
    gid = mv.add_graph_py(TRI[:1].copy(), np.array([[0, 0]], np.uint32))
    assert type(gid) is int
    subnormal = np.nextafter(0, 1, dtype=np.float32).item()
    pts = mv.add_points_py(np.zeros((1, 2)), fill_color=(2.0, -1.0, 0.0, 5.0), point_size=subnormal)
    poly = mv.add_polygons_py(TRI, holes=(TRI,), stroke_width=None)
    assert isinstance(pts, list) and isinstance(poly, list)
    assert pts[0] == gid + 1 and poly[0] == gid + 2
    after = mv.get_vector_counts_py()
    assert [a - b for a, b in zip(after, before)] == [1, 0, 1, 1]
