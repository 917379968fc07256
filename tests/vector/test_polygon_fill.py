"""Filled polygons with holes (vector_render_polygons_fill_py): fit, colour,
even-odd holes, orientation and argument errors."""

import numpy as np
import pytest
from shapely.geometry import Polygon

DEFAULT = [124, 170, 231, 255]  # sRGB of (0.2, 0.4, 0.8) at full alpha
SQUARE = np.array([(0, 0), (10, 0), (10, 10), (0, 10)], float)


def covered(img):
    return img[..., 3] > 0


@pytest.mark.parametrize("size", [(64, 64), (200, 100)])
def test_square_covers_the_image_with_the_default_colour(mv, size):
    img = mv.vector_render_polygons_fill_py(*size, [SQUARE])
    assert img.shape == (size[1], size[0], 4) and img.dtype == np.uint8
    assert (img == DEFAULT).all()


@pytest.mark.parametrize(
    "size, extent, rows",
    [((100, 100), (20, 10), (25, 75)),  # the longer side spans the width
     ((200, 100), (15, 10), (17, 83))],  # 1.5:1 on a 2:1 image: whole, not cropped to its middle
)
def test_the_longer_extent_spans_the_clip_range(mv, size, extent, rows):
    w, h = extent
    img = mv.vector_render_polygons_fill_py(*size, [np.array([(0, 0), (w, 0), (w, h), (0, h)], float)])
    filled_rows = np.flatnonzero(covered(img).any(axis=1))
    assert abs(filled_rows[0] - rows[0]) <= 1 and abs(filled_rows[-1] + 1 - rows[1]) <= 1
    assert covered(img)[filled_rows].all(), "every drawn row spans the full width"


def test_pixel_count_with_holes_matches_shapely(mv):
    outer = [(0, 0), (12, 0), (12, 7), (6, 10), (0, 7)]
    holes = [[(2, 2), (4, 2), (4, 5), (2, 5)], [(7, 1), (10, 3), (8, 6)]]
    img = mv.vector_render_polygons_fill_py(128, 128, [np.array(outer, float)],
                                            holes=[[np.array(h, float) for h in holes]])
    shape = Polygon(outer, holes)
    largest = max(np.ptp(np.array(outer), axis=0))
    expected = shape.area * 128 * 128 / largest**2
    assert covered(img).sum() == pytest.approx(expected, rel=0.01)
    assert (img[covered(img)] == DEFAULT).all()


@pytest.mark.parametrize("flip_exterior", [False, True])
@pytest.mark.parametrize("flip_hole", [False, True])
def test_holes_stay_open_whatever_the_ring_directions(mv, flip_exterior, flip_hole):
    hole = np.array([(4, 4), (6, 4), (6, 6), (4, 6)], float)
    outside = np.array([(20, 0), (22, 0), (22, 2), (20, 2)], float)  # listed as a hole, filled (even-odd)
    exterior = np.ascontiguousarray(SQUARE[::-1]) if flip_exterior else SQUARE
    hole = np.ascontiguousarray(hole[::-1]) if flip_hole else hole
    img = mv.vector_render_polygons_fill_py(110, 110, [exterior], holes=[[hole, outside]])
    # 22 units across 110 px: column 5x, row 30 + 5y (the box's centre y = 5 is row 55).
    assert (img[50, 25] == 0).all(), "hole centre (5, 5)"
    assert (img[50, 10] == DEFAULT).all(), "inside the exterior (2, 5)"
    assert (img[35, 105] == DEFAULT).all(), "outside ring (21, 1)"


def test_y_grows_downwards(mv):
    bar = np.array([(0, 0), (10, 0), (10, 1), (0, 1)], float)
    block = np.array([(0, 9), (1, 9), (1, 10), (0, 10)], float)
    img = mv.vector_render_polygons_fill_py(100, 100, [bar, block])
    assert covered(img)[0].all(), "y = 0..1 is the top row band"
    assert covered(img)[-1, :10].all() and not covered(img)[-1, 20:].any(), "y = 9..10 at the bottom"


def test_later_polygons_blend_over_earlier_ones(mv):
    a = np.array([(0, 0), (6, 0), (6, 4), (0, 4)], float)
    img = mv.vector_render_polygons_fill_py(100, 100, [a, a + [4, 0]], fill_rgba=(1.0, 0.0, 0.0, 0.5))
    single, overlap = img[50, 10], img[50, 50]
    assert single[3] == 128 and overlap[3] in (191, 192)  # 0.5 over 0.5: 0.75
    assert overlap[0] > single[0]


def test_optional_arguments_that_change_nothing(mv):
    base = mv.vector_render_polygons_fill_py(64, 64, [SQUARE * [1, 0.5]])
    same = [
        mv.vector_render_polygons_fill_py(64, 64, [SQUARE * [1, 0.5]], holes=[[]]),
        mv.vector_render_polygons_fill_py(64, 64, [SQUARE * [1, 0.5]], holes=[[], [SQUARE[:2]]]),
        mv.vector_render_polygons_fill_py(64, 64, [SQUARE * [1, 0.5]], stroke_rgba=(1.0, 0, 0, 1), stroke_width=9.0),
    ]
    for img in same:
        np.testing.assert_array_equal(img, base)
    assert not mv.vector_render_polygons_fill_py(16, 8, []).any()


TWO = np.array([(0, 0), (1, 0)], float)


@pytest.mark.parametrize(
    "args, kwargs, error, text",
    [
        (([TWO],), {}, RuntimeError, "^Upload error: Polygon exterior must have at least 3 vertices$"),
        (([SQUARE],), {"holes": [[TWO]]}, RuntimeError, "^Upload error: Polygon hole must have at least 3 vertices$"),
        (([TWO, np.zeros((4, 3))],), {}, RuntimeError,
         r"^Upload error: Polygon exterior must have shape \(N, 2\); got shape \(4, 3\)$"),
        (([SQUARE],), {"holes": [[np.zeros((4, 3))]]}, RuntimeError, r"^Upload error: Polygon exterior must have shape"),
        (([np.array([(0, 0), (np.nan, 1), (1, 1)])],), {}, RuntimeError,
         r"^Upload error: Polygon vertex 1 has non-finite coordinates: \(NaN, 1\)$"),
        (([np.array([(0, 0), (1e39, 1), (1, 1)])],), {}, RuntimeError, r"^Upload error: Polygon vertex 1 has non-finite"),
        (([np.zeros((8, 2))[::2]],), {}, RuntimeError, "^Upload error: Polygon exterior array must be C-contiguous"),
        (([np.array([(0, 0), (1, 0), (2, 0)], float)],), {}, RuntimeError, "^Upload error: Empty vertex array$"),
        (([SQUARE.astype(np.float32)],), {}, TypeError, "argument 'exteriors'"),
        ((SQUARE,), {}, TypeError, "argument 'exteriors'"),
        (("abc",), {}, TypeError, "argument 'exteriors'"),
        (([[(0, 0), (1, 0), (1, 1)]],), {}, TypeError, "argument 'exteriors'"),
        (([SQUARE],), {"holes": [[SQUARE.astype(np.float32)]]}, TypeError, "argument 'holes'"),
        (([SQUARE],), {"fill_rgba": (1.0, 0.0, 0.0)}, ValueError, "expected tuple of length 4, but got tuple of length 3"),
        (([SQUARE],), {"fill_rgba": [1.0, 0.0, 0.0, 1.0]}, TypeError, "argument 'fill_rgba'"),
    ],
)
def test_argument_errors(mv, args, kwargs, error, text):
    with pytest.raises(error, match=text):
        mv.vector_render_polygons_fill_py(32, 32, *args, **kwargs)


@pytest.mark.parametrize(
    "size, error",
    [((0, 32), ValueError), ((32, 0), ValueError), ((100000, 4), ValueError), ((-1, 4), OverflowError),
     ((2**32, 4), OverflowError)],
)
def test_image_sizes_are_checked(mv, size, error):
    with pytest.raises(error):
        mv.vector_render_polygons_fill_py(*size, [SQUARE])
