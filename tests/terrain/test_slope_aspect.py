"""TerrainSpike.slope_aspect_compute: planes, borders, NaN, bad input and a NumPy cross-check."""

import math

import numpy as np
import pytest

import mervane


@pytest.fixture(scope="module")
def spike():
    return mervane.TerrainSpike(64, 64)


def grid(fn, w=5, h=4):
    r, c = np.mgrid[0:h, 0:w].astype(np.float32)
    return np.ascontiguousarray(fn(r, c), dtype=np.float32).ravel(), w, h


@pytest.mark.parametrize(
    "fn, dx, slope, aspect",
    [
        (lambda r, c: 0 * c, 1.0, 0.0, 0.0),
        (lambda r, c: c, 1.0, 45.0, 270.0),
        (lambda r, c: -c, 1.0, 45.0, 90.0),
        (lambda r, c: r, 1.0, 45.0, 0.0),
        (lambda r, c: -r, 1.0, 45.0, 180.0),
        (lambda r, c: c, 2.0, math.degrees(math.atan(0.5)), 270.0),
    ],
)
def test_planes_everywhere_including_border(spike, fn, dx, slope, aspect):
    h, w, ht = grid(fn)
    s, a = spike.slope_aspect_compute(h, w, ht, dx=dx)
    assert s.dtype == np.float32 and s.shape == (w * ht,) and s.flags.writeable
    np.testing.assert_allclose(s, slope, atol=1e-4)
    np.testing.assert_allclose(a, aspect, atol=1e-4)


def test_nan_zeroes_the_samples_whose_differences_read_it(spike):
    w = h = 5
    heights = np.arange(w * h, dtype=np.float32) * 0.5
    heights[2 * w + 2] = np.nan  # interior
    heights[0] = np.nan  # corner
    s, a = spike.slope_aspect_compute(heights, w, h)
    zero = {2 * w + 1, 2 * w + 3, 1 * w + 2, 3 * w + 2, 0, 1, w}
    for i in range(w * h):
        if i in zero:
            assert (s[i], a[i]) == (0.0, 0.0), i
        else:
            assert s[i] > 0.0, i
    assert s[2 * w + 2] > 0.0  # an interior sample's own value takes no part


@pytest.mark.parametrize("dx, dy", [(float("nan"), 1.0), (1.0, float("nan"))])
def test_nan_spacing_gives_zero_everywhere(spike, dx, dy):
    h, w, ht = grid(lambda r, c: c * r)
    s, a = spike.slope_aspect_compute(h, w, ht, dx, dy)
    assert not s.any() and not a.any()


def test_matches_numpy_gradient_on_a_smooth_grid(spike):
    rng = np.random.default_rng(7)
    h, w = 40, 50
    r, c = np.mgrid[0:h, 0:w]
    z = sum(
        rng.uniform(0.5, 3) * np.sin(rng.uniform(0.05, 0.3) * c + rng.uniform(0, 6)) * np.cos(rng.uniform(0.05, 0.3) * r)
        for _ in range(4)
    ).astype(np.float32)
    dx, dy = 1.5, 0.75
    s, a = spike.slope_aspect_compute(z.ravel(), w, h, dx, dy)
    gy, gx = np.gradient(z.astype(np.float64), dy, dx)
    ref_s = np.degrees(np.arctan(np.hypot(gx, gy)))
    ref_a = np.degrees(np.arctan2(-gy, -gx) + np.pi / 2) % 360.0
    np.testing.assert_allclose(s.reshape(h, w), ref_s, atol=1e-4)
    diff = np.abs(a.reshape(h, w) - ref_a)
    assert np.minimum(diff, 360.0 - diff).max() < 1e-3


def test_smallest_grid_is_accepted(spike):
    s, _ = spike.slope_aspect_compute(np.zeros(9, np.float32), 3, 3)
    assert s.shape == (9,)


@pytest.mark.parametrize(
    "heights, w, h, kw, message",
    [
        (np.zeros(32, np.float32)[::2], 4, 4, {}, "Heights array must be C-contiguous. Use np.ascontiguousarray()."),
        (np.zeros(12, np.float32), 4, 4, {}, "Heights array length 12 does not match dimensions 4x4=16"),
        (np.zeros(2 * 65536, np.float32), 65536, 65536, {},
         "Heights array length 131072 does not match dimensions 65536x65536=4294967296"),
        (np.zeros(10, np.float32), 2, 5, {}, "Width and height must be at least 3 for finite differences"),
        (np.zeros(10, np.float32), 5, 2, {}, "Width and height must be at least 3 for finite differences"),
        (np.zeros(9, np.float32), 3, 3, {"dx": 0.0}, "dx and dy must be positive"),
        (np.zeros(9, np.float32), 3, 3, {"dy": -1.0}, "dx and dy must be positive"),
        # the checks run in order: contiguity before length, size before spacing
        (np.zeros(8, np.float32)[::2], 3, 3, {"dx": 0.0}, "Heights array must be C-contiguous"),
        (np.zeros(4, np.float32), 2, 2, {"dx": 0.0}, "Width and height must be at least 3"),
    ],
)
def test_refusals(spike, heights, w, h, kw, message):
    with pytest.raises(RuntimeError) as e:
        spike.slope_aspect_compute(heights, w, h, **kw)
    assert str(e.value).startswith(message)


@pytest.mark.parametrize("heights", [np.zeros(9, np.float64), np.zeros((3, 3), np.float32), [0.0] * 9])
def test_conversion_refuses_other_arrays(spike, heights):
    with pytest.raises(TypeError, match="heights"):
        spike.slope_aspect_compute(heights, 3, 3)
