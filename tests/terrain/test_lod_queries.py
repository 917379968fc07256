"""TerrainSpike LOD queries: triangle reduction, screen-space error and level selection, deep levels, bad input."""

import numpy as np
import pytest

import mervane


@pytest.fixture(scope="module")
def spike():
    return mervane.TerrainSpike(64, 64)


FULL16 = [(2, x, y) for x in range(4) for y in range(4)]


@pytest.mark.parametrize(
    "full, lod, base, expected",
    [
        (FULL16, [(1, x, y) for x in range(2) for y in range(2)], None, 0.9375),
        ([], [(0, 0, 0)], None, 0.0),
        (FULL16, [], None, 1.0),
        ([(0, 0, 0)], [(0, 0, 0), (0, 1, 0)], None, 0.0),  # more than the full set
        ([(0, 0, 0)], [(1, 0, 0)], 3, 1.0),  # 3 >> 2 == 0
        ([(0, 0, 0)], [(16, 0, 0), (40, 0, 0)], None, 1.0),  # shifts of 32 bits or more count 0
        ([(0, 0, 0)] * 2, [(0, 0, 0)], 2**32 - 1, 0.5),  # totals past 2^32 do not wrap
        ([(0, 0, 0)] * 4, [(1, 0, 0)], 1000, 0.9375),
    ],
)
def test_saved_fraction(spike, full, lod, base, expected):
    args = (full, lod) if base is None else (full, lod, base)
    assert spike.calculate_triangle_reduction(*args) == pytest.approx(expected, abs=1e-6)


@pytest.mark.parametrize(
    "full, lod, error, match",
    [
        ("abc", [], TypeError, "full_res_tiles"),
        ([], [[0, 0, 0]], TypeError, "lod_tiles"),
        ([(0, 0)], [], ValueError, "length 3"),
        ([], [(-1, 0, 0)], OverflowError, None),
        ([], [(0, 0, 2**32)], OverflowError, None),
    ],
)
def test_malformed_tile_lists_are_refused(spike, full, lod, error, match):
    with pytest.raises(error, match=match):
        spike.calculate_triangle_reduction(full, lod)


INF = float("inf")
TAN = np.tan(np.radians(22.5))


@pytest.fixture(scope="module")
def tiled(spike):
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0)
    return spike


@pytest.mark.parametrize(
    "tile, cam, kw, expected",
    [
        # behind the camera: the centre (500, 0, 500) lies behind a camera looking towards -z
        ((0, 0, 0), ((500, 10, -100), (500, 10, -200), (0, 1, 0)), {}, (0.0, INF, False)),
        # straight above the centre looking down: ground distance 0
        ((0, 0, 0), ((500, 100, 500), (500, 0, 500), (0, 0, 1)), {}, (INF, 0.0, True)),
        # the same camera looking horizontally puts the centre at depth 0
        ((0, 0, 0), ((500, 100, 500), (600, 100, 500), (0, 1, 0)), {}, (0.0, INF, False)),
        # defaults: 45 degrees, height 768, budget 2; level errors 2^lod
        ((0, 0, 0), ((500, 0, -500), (500, 0, 500), (0, 1, 0)), {}, (1414.2136 * 384 / (1000 * TAN), 1.0, True)),
        ((1, 0, 0), ((250, 0, -750), (250, 0, 0), (0, 1, 0)), {}, (707.1068 * 384 / (1000 * TAN), 2.0, True)),
        ((2, 1, 1), ((375, 0, -625), (375, 0, 0), (0, 1, 0)), {}, (353.5534 * 384 / (1000 * TAN), 4.0, False)),
        ((2, 1, 1), ((375, 0, -625), (375, 0, 0), (0, 1, 0)), dict(viewport_width=1), (353.5534 * 384 / (1000 * TAN), 4.0, False)),
        ((0, 0, 0), ((500, 0, -500), (500, 0, 500), (0, 1, 0)), dict(fov_deg=90.0, viewport_height=100, pixel_error_budget=0.5),
         (1414.2136 * 50 / 1000, 1.0, False)),
        # up along the view direction: NaN depth, never behind
        ((0, 0, 0), ((500, 0, -500), (500, 0, 500), (0, 0, 1)), {}, (1414.2136 * 384 / (1000 * TAN), 1.0, True)),
        # deep levels: 2^lod in floating point, inf past the float range
        ((31, 0, 0), ((500, 0, -500), (500, 0, 500), (0, 1, 0)), {}, (None, 2.0**31, False)),
        ((200, 0, 0), ((500, 0, -500), (500, 0, 500), (0, 1, 0)), dict(pixel_error_budget=INF), (0.0, INF, True)),
    ],
)
def test_screen_space_error(tiled, tile, cam, kw, expected):
    got = tiled.calculate_screen_space_error(*tile, *cam, **kw)
    assert type(got) is tuple and type(got[2]) is bool
    if expected[0] is not None:
        assert got[0] == pytest.approx(expected[0], rel=1e-5)
    assert got[1:] == expected[1:]


def test_depth_threshold_is_inclusive(spike):
    """A centre at depth exactly 0.001 counts as behind; a little more and the camera is over it."""
    spike.enable_tiling(-500.0, -500.0, 0.0, 0.0)  # the root centre is the origin
    try:
        up = (0, 1, 0)
        assert spike.calculate_screen_space_error(0, 0, 0, (0, 0, -0.001), (0, 0, 1), up) == (0.0, INF, False)
        assert spike.calculate_screen_space_error(0, 0, 0, (0, 0, -0.0011), (0, 0, 1), up) == (INF, 0.0, True)
    finally:
        spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0)


@pytest.mark.parametrize(
    "base, cam, kw, expected",
    [
        ((6, 80, 31), ((500, 10, -100), (500, 10, -200), (0, 1, 0)), {}, (4, 5, 1)),  # behind: max_lod
        ((3, 5, 6), ((687.5, 50, 812.5), (687.5, 0, 812.5), (0, 0, 1)), {}, (0, 5, 6)),  # camera over the centre
        ((3, 5, 6), ((500, 0, -500), (500, 0, 500), (0, 1, 0)), {}, (0, 5, 6)),
        ((3, 5, 6), ((500, 0, -500), (500, 0, 500), (0, 1, 0)), dict(pixel_error_budget=0.5), (4, 0, 0)),
        ((3, 5, 6), ((500, 0, -500), (500, 0, 500), (0, 1, 0)), dict(pixel_error_budget=0.5, max_lod=0), (0, 5, 6)),
        ((3, 5, 6), ((500, 0, -500), (500, 0, 500), (0, 1, 0)), dict(pixel_error_budget=float("nan"), max_lod=2), (2, 1, 1)),
        ((3, 5, 6), ((500, 0, -500), (500, 0, 500), (0, 1, 0)),
         dict(fov_deg=1.0, viewport_width=3, viewport_height=5), (0, 5, 6)),
        # a degenerate camera (up along the view) is never behind, even facing away
        ((0, 0, 0), ((500, 0, 1500), (500, 0, 2000), (0, 0, 1)), {}, (0, 0, 0)),
        # shifts of 32 or more give 0; the scan is not linear in max_lod
        ((40, 2**32 - 1, 2**31), ((500, 10, -100), (500, 10, -200), (0, 1, 0)), dict(max_lod=40), (40, 0, 0)),
        ((1, 2**32 - 1, 7), ((500, 0, -500), (500, 0, 500), (0, 1, 0)),
         dict(pixel_error_budget=0.5, max_lod=2**32 - 1), (2**32 - 1, 0, 0)),
    ],
)
def test_select_lod_for_tile(tiled, base, cam, kw, expected):
    assert tiled.select_lod_for_tile(*base, *cam, **kw) == expected


@pytest.mark.parametrize(
    "call, error, name",
    [
        (lambda s: s.calculate_screen_space_error(-1, 0, 0, (0, 0, 0), (0, 0, 1), (0, 1, 0)), OverflowError, None),
        (lambda s: s.calculate_screen_space_error(0, 0, 0, [0, 0, 0], (0, 0, 1), (0, 1, 0)), TypeError, "camera_pos"),
        (lambda s: s.calculate_screen_space_error(0, 0, 0, (0, 0, 0), (0, 0, 1), (0, 1, 0), viewport_width="w"),
         TypeError, "viewport_width"),
        (lambda s: s.select_lod_for_tile(0, 0, 0, (0, 0, 0), (0, 0, 1, 2), (0, 1, 0)), ValueError, None),
        (lambda s: s.select_lod_for_tile(0, 0, 0, (0, 0, 0), (0, 0, 1), (0, 1, 0), fov_deg="f"), TypeError, "fov_deg"),
    ],
)
def test_lod_query_conversion_errors(tiled, call, error, name):
    with pytest.raises(error, match=name):
        call(tiled)
