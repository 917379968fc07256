"""Offscreen point and line rendering: transparency images and pick maps."""

import numpy as np
import pytest
from shapely.geometry import Point, box

W = H = 64


def composed_byte(c):
    """Stored sRGB byte of an average colour c after Reinhard and the 1/2.2 gamma."""
    g = (c / (1.0 + c)) ** (1 / 2.2)
    s = 1.055 * g ** (1 / 2.4) - 0.055 if g > 0.0031308 else 12.92 * g
    return round(s * 255)


@pytest.fixture
def shape_mode(mv):
    """Sets the process-wide point shape mode for one test, then restores 0."""
    yield mv.set_point_shape_mode
    mv.set_point_shape_mode(0)


def test_empty_scene_is_opaque_black_and_picks_nothing(mv):
    img = mv.vector_render_oit_py(W, H)
    assert img.shape == (H, W, 4) and img.dtype == np.uint8 and img.flags.c_contiguous
    assert (img == [0, 0, 0, 255]).all()
    pick = mv.vector_render_pick_map_py(W, H)
    assert pick.shape == (H, W) and pick.dtype == np.uint32 and not pick.any()


@pytest.mark.parametrize("alpha", [1.0, 0.2])
def test_white_covering_point_composes_to_222_whatever_its_alpha(mv, alpha):
    img = mv.vector_render_oit_py(W, H, points_xy=[(0.0, 0.0)], point_rgba=[(1.0, 1.0, 1.0, alpha)])
    assert composed_byte(1.0) == 222
    assert np.abs(img[..., :3].astype(int) - 222).max() <= 1
    assert (img[..., 3] == 255).all()


def test_two_colours_average_in_either_order(mv):
    red, blue = (1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 0.5)
    pts = [(0.0, 0.0), (0.1, 0.0)]
    a = mv.vector_render_oit_py(W, H, points_xy=pts, point_rgba=[red, blue])
    b = mv.vector_render_oit_py(W, H, points_xy=pts[::-1], point_rgba=[blue, red])
    np.testing.assert_array_equal(a, b)
    half = composed_byte(0.5)
    assert np.abs(a[H // 2, W // 2].astype(int) - [half, 0, half, 255]).max() <= 1


def test_lines_and_points_blend_in_one_image(mv):
    """A thin line over a covering point: averaged where both cover, point colour elsewhere."""
    img = mv.vector_render_oit_py(
        W, H, points_xy=[(0.0, 0.0)], point_rgba=[(0.0, 0.0, 1.0, 1.0)],
        polylines=[[(-1.0, -1.5), (1.0, -1.5)]], polyline_rgba=[(1.0, 0.0, 0.0, 0.1)], stroke_width=[0.2],
    )
    half = composed_byte(0.5)
    # The stroke plus its one-unit margin reaches y = -0.4; full coverage up to y = -1.4 (off target).
    bottom, top = img[H - 1, W // 2, :3].astype(int), img[0, W // 2, :3].astype(int)
    assert bottom[0] > 0 and bottom[2] > 0
    assert np.abs(top - [0, 0, 222]).max() <= 1
    assert np.abs(bottom - [half, 0, half]).max() > 1  # partial coverage weighs the line less


def test_shape_mode_reaches_later_renders(mv, shape_mode):
    """Mode 5 gives hard discs (equal weights inside); 0, 4 and 99 give the soft circle."""
    args = dict(points_xy=[(0.0, 0.0), (0.0, 0.0)], point_rgba=[(0.0, 0.0, 1.0, 1.0), (1.0, 0.0, 0.0, 1.0)],
                point_size=[8.0, 2.0])
    images = {}
    for mode in (0, 4, 99, 5):
        shape_mode(mode)
        images[mode] = mv.vector_render_oit_py(W, H, **args)
    np.testing.assert_array_equal(images[0], images[4])
    np.testing.assert_array_equal(images[0], images[99])
    # Half way out of the red point's radius: soft alpha about 0.48, hard alpha 1.
    half = composed_byte(0.5)
    hard, soft = images[5][H // 2, W // 2 + 16].astype(int), images[0][H // 2, W // 2 + 16].astype(int)
    assert np.abs(hard[:3] - [half, 0, half]).max() <= 1
    assert soft[0] < hard[0] - 5 and soft[2] > hard[2] + 5


def test_point_config_arguments(mv):
    mv.set_point_lod_threshold(-3.0)
    mv.set_point_lod_threshold(float("nan"))
    mv.set_point_lod_threshold(1.0)
    with pytest.raises(OverflowError):
        mv.set_point_shape_mode(-1)
    with pytest.raises(OverflowError):
        mv.set_point_shape_mode(2**32)
    with pytest.raises(TypeError, match="threshold"):
        mv.set_point_lod_threshold("high")
    assert mv.is_weighted_oit_available() is True and mv.copc_laz_enabled() is True


# Small points along the top, a horizontal polyline whose quad (half width + 1,
# from y = -1.6) reaches y = -0.55 at width 0.1 and y = 0.4 at the default 2.0,
# always below the points.
TOP = [(-0.6, 0.6), (0.0, 0.6), (0.6, 0.6)]
LOW = [[(-1.0, -1.6), (0.0, -1.6), (1.0, -1.6)]]


@pytest.mark.parametrize(
    "base, point_ids, segment_ids",
    [
        (None, [1, 2, 3], [4, 5]),
        (100, [100, 101, 102], [103, 104]),
        (4294967294, [4294967294, 4294967295, 0], [1, 2]),
    ],
)
def test_pick_ids_number_points_then_segments_and_wrap(mv, base, point_ids, segment_ids):
    """Points take base + i, segments follow them (or start at base without points), ids wrap at 2**32."""
    lines_only = mv.vector_render_pick_map_py(W, H, points_xy=[], polylines=LOW, base_pick_id=base)
    assert lines_only[H - 1, W // 4] == point_ids[0] and lines_only[H - 1, 3 * W // 4] == point_ids[1]
    pick = mv.vector_render_oit_and_pick_py(
        W, H, points_xy=TOP, point_size=[0.2] * 3, polylines=LOW, stroke_width=[0.1], base_pick_id=base
    )[1]
    row = int((1 - 0.6) / 2 * H)
    assert [pick[row, int((x + 1) / 2 * W)] for x, _ in TOP] == point_ids
    assert pick[H - 1, W // 4] == segment_ids[0] and pick[H - 1, 3 * W // 4] == segment_ids[1]
    assert pick[H // 2, W // 2] == 0  # between the points and the segment quad: nothing


def test_pick_later_primitive_wins_and_row_0_is_top(mv):
    """Point 2 over point 1, the segment (drawn after all points) over both; y = +0.5 lands in the top half."""
    pick = mv.vector_render_oit_and_pick_py(
        W, H, points_xy=[(0.0, 0.5), (0.2, 0.5)], point_size=[0.5, 0.5],
        polylines=[[(0.5, -1.5), (0.5, 0.3)]], stroke_width=[0.1],
    )[1]
    row = int(0.25 * H)  # y = 0.484
    left, mid = W // 2 - 4, int(0.55 * W)  # x = -0.109 (point 1 only), 0.109 (both points)
    assert pick[row, left] == 1 and pick[row, mid] == 2
    assert pick[H - 1 - row, mid] == 3  # y = -0.484: the segment quad alone
    low = 23  # y = 0.266: inside point 1 and below the quad's end at y = 0.3
    assert pick[low, left] == 3
    assert not pick[:4].any()  # above everything


def test_default_point_of_the_pick_map_covers_the_target(mv):
    pick = mv.vector_render_pick_map_py(W, 32, points_xy=[(0.0, 0.0)])
    assert (pick == 1).all()


@pytest.mark.parametrize("size", [(32, 32), (48, 20)])
def test_pick_map_matches_pixel_centres_inside_each_square(mv, size):
    """Independent check: shapely's square of side `size` per point, later points over earlier ones."""
    w, h = size
    rng = np.random.default_rng(7)
    xy = rng.uniform(-0.9, 0.9, size=(12, 2))
    sizes = rng.uniform(0.05, 0.4, size=12)
    pick = mv.vector_render_oit_and_pick_py(
        w, h, points_xy=[tuple(p) for p in xy.tolist()], point_size=sizes.tolist(), base_pick_id=1
    )[1]
    expected = np.zeros((h, w), np.uint32)
    for i, ((x, y), s) in enumerate(zip(xy.astype(np.float32), sizes.astype(np.float32))):
        square = box(x - s / 2, y - s / 2, x + s / 2, y + s / 2)
        for r in range(h):
            for c in range(w):
                centre = Point((c + 0.5) / w * 2 - 1, 1 - (r + 0.5) / h * 2)
                if square.contains(centre):
                    expected[r, c] = i + 1
    np.testing.assert_array_equal(pick, expected)


def test_demo_matches_the_same_scene_drawn_by_the_combined_call(mv):
    image, centre = mv.vector_oit_and_pick_demo(5, 3)
    assert type(centre) is int and image.shape == (3, 5, 4)
    img, pick = mv.vector_render_oit_and_pick_py(
        5, 3, points_xy=[(-0.5, -0.5), (0.4, 0.2)], point_rgba=[(1.0, 0.2, 0.2, 0.9), (0.2, 0.8, 1.0, 0.7)],
        point_size=[24.0, 32.0], polylines=[[(-0.8, -0.8), (0.8, 0.5), (0.4, 0.8)]],
        polyline_rgba=[(0.1, 0.9, 0.3, 0.6)], stroke_width=[8.0],
    )
    np.testing.assert_array_equal(image, img)
    assert centre == pick[1, 2]
    assert set(np.unique(pick)) <= {3, 4}


def test_short_colour_and_size_lists_leave_defaults(mv):
    """Missing entries take white and size 8; surplus entries are ignored."""
    full = mv.vector_render_oit_py(W, H, points_xy=[(0.0, 0.0)], point_rgba=[(1.0, 1.0, 1.0, 1.0)], point_size=[8.0])
    short = mv.vector_render_oit_py(W, H, points_xy=[(0.0, 0.0)], point_rgba=[], point_size=[8.0, 1.0])
    np.testing.assert_array_equal(full, short)


UPLOAD = "Upload error: "


@pytest.mark.parametrize(
    "kwargs, exc, text",
    [
        (dict(points_xy=[[0.0, 0.0]]), TypeError, "argument 'points_xy'"),
        (dict(points_xy=np.zeros((1, 2))), TypeError, "argument 'points_xy'"),
        (dict(points_xy="ab"), TypeError, "argument 'points_xy'"),
        (dict(points_xy=[(0.0, 0.0, 0.0)]), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        (dict(points_xy=[(0.0, 0.0)], point_rgba=[(1.0, 1.0, 1.0)]), ValueError,
         "expected tuple of length 4, but got tuple of length 3"),
        (dict(polylines=[[(0.0, "x")]]), TypeError, "argument 'polylines'"),
        (dict(width=-1), OverflowError, ""),
        (dict(height=2**32), OverflowError, ""),
        (dict(points_xy="ab", base_pick_id=-1), OverflowError, ""),  # base_pick_id is read before the points
        (dict(width=0), ValueError, "width and height must be between 1 and "),
        (dict(width=10**6), ValueError, "got 1000000x64"),
        (dict(points_xy=[(float("nan"), 0.0)]), RuntimeError, UPLOAD + "Point has non-finite coordinates: (NaN, 0)"),
        (dict(points_xy=[(0.0, 0.0)], point_size=[0.0]), RuntimeError,
         UPLOAD + "Point size must be positive and finite, got 0"),
        (dict(points_xy=[(0.0, 0.0)] * 2, point_rgba=[(1.5, 0.0, 0.0, 1.0)], point_size=[1.0, float("inf")]),
         RuntimeError, UPLOAD + "Point size must be positive and finite, got inf"),
        (dict(points_xy=[(0.0, 0.0)], point_rgba=[(0.0, -0.25, 0.0, 1.0)]), RuntimeError,
         UPLOAD + "Instance 0 has invalid color component 1: -0.25"),
        (dict(points_xy=[(0.0, 0.0)] * 6, point_rgba=[(1.0,) * 4] * 5 + [(0.0, 0.0, 0.0, float("nan"))],
              polylines=[[(0.0, 0.0)]]), RuntimeError, UPLOAD + "Instance 5 has invalid color component 3: NaN"),
        (dict(polylines=[[(0.0, 0.0)]]), RuntimeError, UPLOAD + "Polyline must have at least 2 points, got 1"),
        (dict(polylines=[[]]), RuntimeError, UPLOAD + "Polyline must have at least 2 points, got 0"),
    ],
)
def test_bad_input_raises_before_any_rendering(mv, kwargs, exc, text):
    args = dict(width=W, height=H)
    args.update(kwargs)
    with pytest.raises(exc) as err:
        mv.vector_render_oit_and_pick_py(**args)
    if exc is RuntimeError:
        assert str(err.value) == text
    else:
        assert text in str(err.value)


def test_negative_zero_colour_and_degenerate_segments_are_accepted(mv):
    img, pick = mv.vector_render_oit_and_pick_py(
        W, H, points_xy=[(0.0, 0.0)], point_rgba=[(-0.0, 1.0, 0.0, 1.0)], polylines=[[(0.5, 0.5), (0.5, 0.5)]]
    )
    assert (pick == 1).all()  # the equal-point path adds no segment
    with pytest.raises(TypeError, match="point_rgba"):
        mv.vector_render_pick_map_py(W, H, point_rgba=[(1.0, 1.0, 1.0, 1.0)])
