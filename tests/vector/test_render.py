"""Offscreen point and line rendering: transparency images and pick maps."""

import numpy as np
import pytest

W = H = 64


def srgb_byte(c):
    """Stored byte of a linear value c in an sRGB target."""
    c = np.asarray(c, dtype=float)
    s = np.where(c > 0.0031308, 1.055 * np.maximum(c, 0.0031308) ** (1 / 2.4) - 0.055, 12.92 * c)
    return np.round(s * 255).astype(int)


def coverage(img):
    """Linear coverage of white ink over the black clear, from the stored sRGB red bytes."""
    s = img[..., 0] / 255.0
    return np.where(s > 0.04045, ((s + 0.055) / 1.055) ** 2.4, s / 12.92)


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


@pytest.mark.parametrize(
    "rgba, expected",
    [
        ((1.0, 1.0, 1.0, 1.0), [255, 255, 255]),
        ((1.0, 0.5, 0.0, 1.0), [255, 188, 0]),
        ((1.0, 1.0, 1.0, 0.3), [149, 149, 149]),
        ((0.5, 0.5, 0.5, 0.0), [0, 0, 0]),
    ],
)
def test_covering_point_composes_to_its_colour_times_alpha_over_black(mv, rgba, expected):
    """One covering fragment of colour c and alpha a over the opaque black clear stores srgb(c * a)."""
    img = mv.vector_render_oit_py(W, H, points_xy=[(0.0, 0.0)], point_rgba=[rgba])
    assert (srgb_byte(np.array(rgba[:3]) * rgba[3]) == expected).all()
    assert np.abs(img[..., :3].astype(int) - expected).max() <= 1
    assert (img[..., 3] == 255).all()


def test_two_colours_average_by_alpha_in_either_order(mv):
    """Red at alpha 1 and blue at alpha 0.5 both covering: (2/3, 0, 1/3), fully opaque."""
    red, blue = (1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 0.5)
    pts = [(0.0, 0.0), (0.1, 0.0)]
    a = mv.vector_render_oit_py(W, H, points_xy=pts, point_rgba=[red, blue])
    b = mv.vector_render_oit_py(W, H, points_xy=pts[::-1], point_rgba=[blue, red])
    np.testing.assert_array_equal(a, b)
    assert np.abs(a[H // 2, W // 2].astype(int) - [*srgb_byte([2 / 3, 0, 1 / 3]), 255]).max() <= 1


def test_lines_and_points_blend_in_one_image(mv):
    """A half-transparent red band over a covering blue point: weighted average inside it, blue elsewhere."""
    img = mv.vector_render_oit_py(
        W, H, points_xy=[(0.0, 0.0)], point_rgba=[(0.0, 0.0, 1.0, 1.0)],
        polylines=[[(-1.0, 0.0), (1.0, 0.0)]], polyline_rgba=[(1.0, 0.0, 0.0, 0.5)], stroke_width=[0.5],
    )
    inside, outside = img[H // 2, W // 2, :3].astype(int), img[4, W // 2, :3].astype(int)
    assert np.abs(inside - srgb_byte([1 / 3, 0, 2 / 3])).max() <= 1
    assert (outside == [0, 0, 255]).all()


def test_shape_mode_reaches_later_renders(mv, shape_mode):
    """Mode 5 gives hard discs (equal weights inside); 0, 4 and 99 give the soft circle."""
    radius = 16.25  # px, the red point's
    args = dict(points_xy=[(0.0, 0.0), (0.0, 0.0)], point_rgba=[(0.0, 0.0, 1.0, 1.0), (1.0, 0.0, 0.0, 1.0)],
                point_size=[8.0, 2 * radius * 2 / W])
    images = {}
    for mode in (0, 4, 99, 5):
        shape_mode(mode)
        images[mode] = mv.vector_render_oit_py(W, H, **args)
    np.testing.assert_array_equal(images[0], images[4])
    np.testing.assert_array_equal(images[0], images[99])
    # A quarter pixel outside the red radius: soft coverage about 0.25, hard 0.
    hard, soft = images[5][H // 2, 48, :3].astype(int), images[0][H // 2, 48, :3].astype(int)
    assert (hard == [0, 0, 255]).all()
    red = 0.5 - (16.5 - radius)
    assert np.abs(soft - srgb_byte([red / (1 + red), 0, 1 / (1 + red)])).max() <= 3
    np.testing.assert_array_equal(images[0][H // 2, 17:48], images[5][H // 2, 17:48])  # 0.75 px in and more
    assert np.abs(images[0][H // 2, 47, :3].astype(int) - srgb_byte([0.5, 0, 0.5])).max() <= 1


def pixel_distance(w, h, x, y):
    """Distance in pixels from each pixel centre of a w x h target to the clip point (x, y)."""
    cols = np.arange(w) + 0.5 - (x + 1) / 2 * w
    rows = np.arange(h) + 0.5 - (1 - y) / 2 * h
    return np.hypot(*np.meshgrid(cols, rows))


@pytest.mark.parametrize("size_px", [3.0, 11.0])
def test_round_point_edge_is_one_pixel_wide_about_the_radius(mv, size_px):
    """Full colour up to half a pixel inside the radius, a soft ring of one pixel about it, nothing beyond."""
    radius = size_px / 2
    img = mv.vector_render_oit_py(W, H, points_xy=[(0.0, 0.0)], point_size=[size_px * 2 / W])[..., 0].astype(int)
    r = pixel_distance(W, H, 0.0, 0.0)
    assert (img[r < radius - 0.55] == 255).all()
    assert (img[r > radius + 0.52] == 0).all()
    ring = img[(r > radius - 0.3) & (r < radius + 0.3)]
    assert ring.size and ((ring > 0) & (ring < 255)).all()


def test_round_point_on_a_wide_target_has_a_one_pixel_edge_along_both_axes(mv):
    """On 96 x 48 a point of size 0.51 spans 24.5 px across and 12.2 px down; the soft edge is one pixel about
    the rim on each axis (the outermost pixel centres lie 0.74 and 0.62 px inside)."""
    w, h = 96, 48
    img = mv.vector_render_oit_py(w, h, points_xy=[(0.0, 0.0)], point_size=[0.51])[..., 0].astype(int)
    for profile, radius in ((img[h // 2], 0.255 * w / 2), (img[:, w // 2], 0.255 * h / 2)):
        inside = radius - np.abs(np.arange(profile.size) + 0.5 - profile.size / 2)  # px to the edge
        assert (profile[inside > 0.55] == 255).all() and (profile[inside < -0.52] == 0).all()
        edge = profile[np.abs(inside) < 0.4]
        assert edge.size and ((edge > 0) & (edge < 255)).all()


def test_thin_line_colours_and_picks_only_the_rows_it_crosses(mv):
    """Width 0.01 at y = -0.5 on 256^2: 0.64 px either side of the edge between rows 191 and 192, so those two
    rows alone, each 0.64 covered, coloured and picked."""
    n = 256
    img, pick = mv.vector_render_oit_and_pick_py(
        n, n, polylines=[[(-0.8, -0.5), (0.8, -0.5)]], polyline_rgba=[(1.0, 1.0, 1.0, 1.0)], stroke_width=[0.01]
    )
    coloured = np.flatnonzero(img[..., :3].any(axis=(1, 2)))
    picked = np.flatnonzero(pick.any(axis=1))
    assert list(coloured) == [191, 192] and list(picked) == [191, 192]
    assert (pick[picked] <= 1).all()
    inside = coverage(img[191:193, 30:226])  # away from the ends
    assert np.abs(inside - 0.64).max() < 0.01


@pytest.mark.parametrize("w, h, vertical", [(64, 64, False), (48, 96, False), (96, 48, True), (48, 96, True)])
@pytest.mark.parametrize("on_centre", [False, True])
def test_line_edge_band_is_centred_on_the_edge(mv, w, h, vertical, on_centre):
    """A stroke 2 px each side of a pixel edge covers exactly 4 pixels across; moved half a pixel onto a pixel
    centre, 3 full pixels and the two next to them half covered (their centres lie on its edges)."""
    across = h if not vertical else w
    half = 2 * 2 / across  # 2 px in clip units
    at = 1 / across if on_centre else 0.0  # half a pixel towards +x or -y
    path = [(at, -0.9), (at, 0.9)] if vertical else [(-0.9, -at), (0.9, -at)]
    img = mv.vector_render_oit_py(w, h, polylines=[path], polyline_rgba=[(1.0, 1.0, 1.0, 1.0)],
                                  stroke_width=[2 * half])[..., 0].astype(int)
    profile = img[h // 2] if vertical else img[:, w // 2]
    c = across // 2
    full, halves = (range(c - 1, c + 2), [c - 2, c + 2]) if on_centre else (range(c - 2, c + 2), [])
    np.testing.assert_array_equal(profile[full.start:full.stop], 255)
    assert all(abs(profile[i] - srgb_byte(0.5)) <= 2 for i in halves)
    lit = set(full) | set(halves)
    assert not any(profile[i] for i in range(across) if i not in lit)


INK_SIZE = 256
# End points in clip units, off the pixel grid.
INK_LINES = {
    "horizontal": ((-0.7, 0.1), (0.7, 0.1)),
    "vertical": ((0.1, -0.7), (0.1, 0.7)),
    "diagonal": ((-0.6, -0.55), (0.55, 0.6)),
    "steep": ((-0.2, -0.7), (0.15, 0.65)),
    "on a pixel edge": ((-0.7, 0.0), (0.7, 0.0)),
}


@pytest.mark.parametrize("width_px", [1.0, 2.56, 8.0])
@pytest.mark.parametrize("line", list(INK_LINES))
def test_line_ink_is_its_width_times_its_length(mv, line, width_px):
    """The sum of coverage of a white segment is width x length (pixels) within 10 %."""
    n = INK_SIZE
    a, b = INK_LINES[line]
    img = mv.vector_render_oit_py(n, n, polylines=[[a, b]], polyline_rgba=[(1.0, 1.0, 1.0, 1.0)],
                                  stroke_width=[width_px * 2 / n])
    length_px = np.hypot(b[0] - a[0], b[1] - a[1]) * n / 2
    assert coverage(img).sum() == pytest.approx(width_px * length_px, rel=0.1)


@pytest.mark.parametrize("diameter_px", [2.0, 2.56, 4.0, 16.0])
@pytest.mark.parametrize("centre", [(0.0, 0.0), (0.013, -0.021)])
def test_round_point_ink_is_its_area_and_it_picks_what_it_colours(mv, diameter_px, centre):
    """The sum of coverage of a white point is the disc's area within 10 %, and its picked pixels are exactly
    the coloured ones (centred on a pixel corner, and off the grid)."""
    n = INK_SIZE
    img, pick = mv.vector_render_oit_and_pick_py(n, n, points_xy=[centre], point_size=[diameter_px * 2 / n])
    assert coverage(img).sum() == pytest.approx(np.pi * diameter_px**2 / 4, rel=0.1)
    np.testing.assert_array_equal(pick == 1, img[..., :3].any(axis=2))


FAR = [(-0.9, -0.9), (-0.9, -0.8)]


def test_degenerate_segment_draws_nothing_but_keeps_its_id(mv):
    """No error, a black image and an empty pick map; the next segment still takes the following id."""
    img, pick = mv.vector_render_oit_and_pick_py(
        W, H, polylines=[[(0.0, 0.0), (0.0005, 0.0)], FAR], polyline_rgba=[(1.0, 1.0, 1.0, 1.0)] * 2,
        stroke_width=[0.2, 0.05]
    )
    assert set(np.unique(pick)) == {0, 2}
    drawn = pick == 2
    assert (img[~drawn][:, :3] == 0).all() and (img[..., 3] == 255).all()


@pytest.mark.parametrize(
    "polyline, rgba, width, name",
    [
        ([(-0.5, 0.0), (0.5, 0.0)], (1.0, 1.0, 1.0, 1.0), float("nan"), "stroke_width"),
        ([(-0.5, 0.0), (0.5, 0.0)], (1.0, 1.0, 1.0, 1.0), float("inf"), "stroke_width"),
        ([(-0.5, 0.0), (0.5, 0.0)], (float("nan"), 1.0, 1.0, 1.0), 0.2, "polyline_rgba"),
        ([(-0.5, 0.0), (float("inf"), 0.0)], (1.0, 1.0, 1.0, 1.0), 0.2, "polylines"),
    ],
)
def test_non_finite_segment_is_refused(mv, polyline, rgba, width, name):
    """A segment that drew nothing for its NaN or infinity is a ValueError naming the argument."""
    with pytest.raises(ValueError, match=rf"^{name} must be finite as a 32-bit float"):
        mv.vector_render_oit_and_pick_py(W, H, polylines=[polyline, FAR], polyline_rgba=[rgba, (1.0, 1.0, 1.0, 1.0)],
                                         stroke_width=[width, 0.05])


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


# Small points along the top, a thin horizontal polyline near the bottom whose
# quad (half width + one pixel) stays far below the points.
TOP = [(-0.6, 0.6), (0.0, 0.6), (0.6, 0.6)]
LOW = [[(-1.0, -0.9), (0.0, -0.9), (1.0, -0.9)]]
LOW_ROW = int((1 + 0.9) / 2 * H)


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
    assert lines_only[LOW_ROW, W // 4] == point_ids[0] and lines_only[LOW_ROW, 3 * W // 4] == point_ids[1]
    pick = mv.vector_render_oit_and_pick_py(
        W, H, points_xy=TOP, point_size=[0.2] * 3, polylines=LOW, stroke_width=[0.1], base_pick_id=base
    )[1]
    row = int((1 - 0.6) / 2 * H)
    assert [pick[row, int((x + 1) / 2 * W)] for x, _ in TOP] == point_ids
    assert pick[LOW_ROW, W // 4] == segment_ids[0] and pick[LOW_ROW, 3 * W // 4] == segment_ids[1]
    assert pick[H // 2, W // 2] == 0  # between the points and the segment quad: nothing


def test_pick_later_primitive_wins_and_row_0_is_top(mv):
    """Point 2 over point 1, the segment (drawn after all points) over both; y = +0.5 lands in the top half."""
    pick = mv.vector_render_oit_and_pick_py(
        W, H, points_xy=[(0.0, 0.5), (0.2, 0.5)], point_size=[0.5, 0.5],
        polylines=[[(0.1, -1.5), (0.1, 0.3)]], stroke_width=[0.1],
    )[1]
    row = int(0.25 * H)  # y = 0.484
    left, mid = W // 2 - 4, int(0.55 * W)  # x = -0.109 (point 1 only), 0.109 (both points, the segment's x)
    assert pick[row, left] == 1 and pick[row, mid] == 2
    assert pick[H - 1 - row, mid] == 3 and pick[H - 1 - row, left] == 0  # y = -0.484: the segment alone
    low = 23  # y = 0.266: inside both points and below the segment's end at y = 0.3
    assert pick[low, mid] == 3 and pick[low, left] == 1
    assert not pick[:4].any()  # above everything


def test_default_point_of_the_pick_map_covers_the_target(mv):
    pick = mv.vector_render_pick_map_py(W, 32, points_xy=[(0.0, 0.0)])
    assert (pick == 1).all()


@pytest.mark.parametrize("size", [(32, 32), (48, 20)])
def test_points_pick_the_pixels_they_colour_later_points_on_top(mv, size):
    """Each point alone colours a disc (an ellipse in pixels on a wide target) to within half a pixel of its
    rim; together, every pixel picks the last point that colours it and nothing else is picked."""
    w, h = size
    rng = np.random.default_rng(7)
    xy = rng.uniform(-0.9, 0.9, size=(12, 2)).astype(np.float32)
    sizes = rng.uniform(0.05, 0.4, size=12).astype(np.float32)
    pick = mv.vector_render_oit_and_pick_py(
        w, h, points_xy=[tuple(p) for p in xy.tolist()], point_size=sizes.tolist(), base_pick_id=1
    )[1]
    cols, rows = np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)
    expected = np.zeros((h, w), np.uint32)
    for i, ((x, y), s) in enumerate(zip(xy, sizes)):
        img = mv.vector_render_oit_py(w, h, points_xy=[(float(x), float(y))], point_size=[float(s)])
        lit = img[..., :3].any(axis=2)
        rx, ry = s / 2 * w / 2, s / 2 * h / 2  # radii in pixels
        dx, dy = cols - (x + 1) / 2 * w, rows - (1 - y) / 2 * h
        if min(rx, ry) > 0.55:
            assert lit[(dx / (rx - 0.55)) ** 2 + (dy / (ry - 0.55)) ** 2 < 1].all()
        assert not lit[(dx / (rx + 0.52)) ** 2 + (dy / (ry + 0.52)) ** 2 > 1].any()
        expected[lit] = i + 1
    np.testing.assert_array_equal(pick, expected)


def test_combined_call_draws_the_transparency_image_and_picks_what_it_colours(mv):
    """Points and segments of several alphas: the image with the pick map is the image drawn alone, and the ids
    lie exactly on its coloured pixels."""
    rng = np.random.default_rng(11)
    args = dict(
        points_xy=[tuple(p) for p in rng.uniform(-0.9, 0.9, (40, 2)).tolist()],
        point_rgba=[tuple(c) for c in rng.uniform(0.2, 1.0, (40, 4)).tolist()],
        point_size=rng.uniform(0.02, 0.2, 40).tolist(),
        polylines=[[tuple(p) for p in line] for line in rng.uniform(-0.9, 0.9, (6, 3, 2)).tolist()],
        polyline_rgba=[tuple(c) for c in rng.uniform(0.2, 1.0, (6, 4)).tolist()],
        stroke_width=rng.uniform(0.01, 0.08, 6).tolist(),
    )
    img, pick = mv.vector_render_oit_and_pick_py(W, H, **args)
    np.testing.assert_array_equal(img, mv.vector_render_oit_py(W, H, **args))
    np.testing.assert_array_equal(pick > 0, img[..., :3].any(axis=2))
    assert set(np.unique(pick)) <= set(range(53))  # 40 points, then 12 segments


def demo_scene(w, h):
    """The demo's scene for the combined call: sizes 24 and 32 px, width 8 px of the shorter side."""
    per_px = np.float32(2) / np.float32(min(w, h))
    return dict(
        points_xy=[(-0.5, -0.5), (0.4, 0.2)], point_rgba=[(1.0, 0.2, 0.2, 0.9), (0.2, 0.8, 1.0, 0.7)],
        point_size=[float(np.float32(24) * per_px), float(np.float32(32) * per_px)],
        polylines=[[(-0.8, -0.8), (0.8, 0.5), (0.4, 0.8)]], polyline_rgba=[(0.1, 0.9, 0.3, 0.6)],
        stroke_width=[float(np.float32(8) * per_px)],
    )


@pytest.mark.parametrize("w, h", [(5, 3), (128, 96)])
def test_demo_matches_the_same_scene_drawn_by_the_combined_call(mv, w, h):
    image, centre = mv.vector_oit_and_pick_demo(w, h)
    assert type(centre) is int and image.shape == (h, w, 4)
    img, pick = mv.vector_render_oit_and_pick_py(w, h, **demo_scene(w, h))
    np.testing.assert_array_equal(image, img)
    assert centre == pick[h // 2, w // 2]


def segment_distance(w, h, a, b):
    """Pixel distance from each pixel centre to the line through clip points a and b, and the
    position along the segment (0 at a, 1 at b); w == h so clip units scale alike on both axes."""
    cols, rows = np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)
    p = np.stack([cols, rows], axis=-1)
    a, b = [np.array([(x + 1) / 2 * w, (1 - y) / 2 * h]) for x, y in (a, b)]
    d = b - a
    t = ((p - a) @ d) / (d @ d)
    q = p - a
    return np.abs(d[0] * q[..., 1] - d[1] * q[..., 0]) / np.hypot(*d), t


def test_demo_shows_two_discs_and_a_line_on_black(mv):
    """At 128^2: discs of 24 and 32 px and an 8 px stroke (each with a one-pixel soft edge about its rim) on black;
    pixels of one feature alone carry its colour x alpha."""
    n = 128
    image = mv.vector_oit_and_pick_demo(n, n)[0][..., :3].astype(int)

    def at(x, y):
        return image[int((1 - y) / 2 * n), int((x + 1) / 2 * n)]

    assert np.abs(at(-0.55, -0.42) - srgb_byte(np.array([1.0, 0.2, 0.2]) * 0.9)).max() <= 1
    assert np.abs(at(0.3, 0.35) - srgb_byte(np.array([0.2, 0.8, 1.0]) * 0.7)).max() <= 1
    assert np.abs(at(0.0, -0.15) - srgb_byte(np.array([0.1, 0.9, 0.3]) * 0.6)).max() <= 1
    r1, r2 = pixel_distance(n, n, -0.5, -0.5), pixel_distance(n, n, 0.4, 0.2)
    path = [(-0.8, -0.8), (0.8, 0.5), (0.4, 0.8)]
    segments = [segment_distance(n, n, a, b) for a, b in zip(path, path[1:])]
    inner = (r1 < 11.45) | (r2 < 15.45)  # soft edges: half a pixel about a rim, up to 0.71 px about a line
    outer = (r1 <= 12.55) | (r2 <= 16.55)
    for d, t in segments:
        inner |= (d < 3.28) & (t > 0.01) & (t < 0.99)
        outer |= (d <= 4.72) & (t > -0.001) & (t < 1.001)
    covered = image.any(axis=2)
    assert covered[inner].all() and not covered[~outer].any()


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
