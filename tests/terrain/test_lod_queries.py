"""TerrainSpike.calculate_triangle_reduction: saved fractions, deep levels, 64-bit totals and bad tile lists."""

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
