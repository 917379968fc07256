"""PointBuffer: sizes, repr, both interleaved layouts against NumPy, colour
division in f32, elevation normalisation, arrays handed over without a copy,
and the construction errors."""

import numpy as np
import pytest

from mervane._mervane import PointBuffer

POSITIONS = np.array([[0.5, 5.0, -1.0], [1.0, 15.0, 2.0], [2.0, 25.0, 3.5], [-3.0, 12.5, 0.0]], dtype=np.float32)
COLORS = np.array([[255, 0, 128], [1, 2, 3], [254, 127, 129], [0, 255, 7]], dtype=np.uint8)


def rgb_f32(colors, n):
    if colors is None:
        return np.ones((n, 3), dtype=np.float32)
    return colors.astype(np.float32) / np.float32(255)


@pytest.mark.parametrize("colors", [None, COLORS], ids=["white", "rgb"])
def test_layouts_match_numpy(colors):
    """Six- and twelve-float layouts equal np.column_stack of the inputs."""
    flat_colors = None if colors is None else colors.ravel().tolist()
    buf = PointBuffer(POSITIONS.ravel().tolist(), flat_colors)
    n = len(POSITIONS)
    rgb = rgb_f32(colors, n)
    six = np.column_stack([POSITIONS, rgb]).astype(np.float32).ravel()
    np.testing.assert_array_equal(buf.create_gpu_buffer(), six)

    lo, hi = np.float32(10.0), np.float32(20.0)
    elevation = np.clip((POSITIONS[:, 1] - lo) / (hi - lo), 0, 1)
    twelve = np.column_stack(
        [POSITIONS, elevation, rgb, np.full(n, 0.5), np.ones(n), np.zeros((n, 3))]
    ).astype(np.float32)
    out = buf.create_viewer_gpu_buffer([99.0, 10.0, -7.0], (-5.0, 20.0, 1e9))  # x and z of the bounds play no part
    assert out.dtype == np.float32 and out.shape == (12 * n,)
    np.testing.assert_array_equal(out, twelve.ravel())


def test_sizes_and_repr():
    """byte_size counts 4 per position float and 1 per colour; gpu_byte_size 24 per point."""
    plain = PointBuffer([0, 1, 2, 3, 4, 5])
    coloured = PointBuffer((0, 1, 2, 3, 4, 5), colors=[1, 2, 3, 4, 5, 6])
    assert (plain.point_count, plain.byte_size(), plain.gpu_byte_size()) == (2, 24, 48)
    assert (coloured.point_count, coloured.byte_size(), coloured.gpu_byte_size()) == (2, 30, 48)
    assert repr(coloured) == "PointBuffer(point_count=2, cpu_bytes=30, gpu_bytes=48)"
    empty = PointBuffer([])
    assert repr(empty) == "PointBuffer(point_count=0, cpu_bytes=0, gpu_bytes=0)"
    for arr in (empty.create_gpu_buffer(), empty.create_viewer_gpu_buffer([0, 0, 0], [1, 1, 1])):
        assert arr.dtype == np.float32 and arr.shape == (0,)
    np.testing.assert_array_equal(PointBuffer(np.arange(6, dtype=np.float64)).create_gpu_buffer()[:3], [0, 1, 2])


def test_colour_division_is_f32():
    buf = PointBuffer([0.0] * 9, [255, 0, 128, 1, 254, 127, 3, 5, 7])
    rgb = buf.create_gpu_buffer().reshape(3, 6)[:, 3:]
    want = np.array([255, 0, 128, 1, 254, 127, 3, 5, 7], dtype=np.float32).reshape(3, 3) / np.float32(255)
    np.testing.assert_array_equal(rgb, want)
    assert rgb[0, 0] == 1.0 and rgb[0, 1] == 0.0 and rgb[0, 2] == np.float32(128) / np.float32(255)


@pytest.mark.parametrize(
    "bounds_min,bounds_max,ys,want",
    [
        ((0, 10, 0), (0, 20, 0), [5, 15, 25], [0.0, 0.5, 1.0]),
        ((0, 0, 0), (0, 0, 0), [0.0005, 0.002, -1], [0.5, 1.0, 0.0]),  # range 0 -> 0.001
        ((0, 0, 0), (0, -1, 0), [0.0005, -4, 6], [0.5, 0.0, 1.0]),  # negative range -> 0.001
        ((0, 0, 0), (0, float("nan"), 0), [0.0005, 0.0, 1.0], [0.5, 0.0, 1.0]),  # NaN range -> 0.001
        ((0, 0, 0), (0, 1, 0), [float("nan"), float("inf"), float("-inf")], [float("nan"), 1.0, 0.0]),
    ],
)
def test_elevation_normalisation(bounds_min, bounds_max, ys, want):
    """Only y and the bounds' y take part; tiny, negative and NaN ranges become
    0.001; results are clamped to [0, 1] and a NaN stays NaN."""
    positions = [v for y in ys for v in (0.0, y, 0.0)]
    out = PointBuffer(positions).create_viewer_gpu_buffer(bounds_min, bounds_max).reshape(-1, 12)
    np.testing.assert_array_equal(out[:, 3], np.array(want, dtype=np.float32))


def test_arrays_are_handed_over_without_a_copy():
    """Each array owns its data (no base object) and is writable."""
    buf = PointBuffer([1, 2, 3])
    for arr in (buf.create_gpu_buffer(), buf.create_viewer_gpu_buffer([0, 0, 0], [1, 1, 1])):
        assert arr.flags.owndata and arr.base is None and arr.flags.writeable and arr.flags.c_contiguous
        arr[0] = 42.0
    assert buf.create_gpu_buffer()[0] == 1.0


@pytest.mark.parametrize(
    "args,kwargs,error,text",
    [
        (([0, 1, 2, 3],), {}, ValueError, "^positions length must be a multiple of 3$"),
        (([0] * 6, [1, 2, 3]), {}, ValueError, r"^colors length 3 does not match point_count\*3 = 6$"),
        (([0] * 3,), {"colors": [1, 2, 3, 4]}, ValueError, r"^colors length 4 does not match point_count\*3 = 3$"),
        (([0] * 3, [0, 256, 0]), {}, OverflowError, None),
        (([0] * 3, [0, -1, 0]), {}, OverflowError, None),
        (([0] * 3, [0, 1.5, 0]), {}, TypeError, "argument 'colors'"),
        (([[0, 1, 2]],), {}, TypeError, "argument 'positions'"),
        (("012",), {}, TypeError, "argument 'positions'"),
        (([0, "1", 2],), {}, TypeError, "argument 'positions'"),
        (([0] * 3, "abc"), {}, TypeError, "argument 'colors'"),
        (([0] * 3, [[1, 2, 3]]), {}, TypeError, "argument 'colors'"),
        ((), {}, TypeError, "positions"),
    ],
)
def test_construction_errors(args, kwargs, error, text):
    with pytest.raises(error, match=text):
        PointBuffer(*args, **kwargs)


def test_bounds_need_three_components():
    buf = PointBuffer([0, 1, 2])
    with pytest.raises(ValueError, match="length 3"):
        buf.create_viewer_gpu_buffer([0, 1], [0, 1, 2])
    with pytest.raises(ValueError, match="length 3"):
        buf.create_viewer_gpu_buffer([0, 1, 2], (0, 1))


def test_documentation():
    assert PointBuffer.__doc__.endswith("Python-visible point buffer with GPU interleaving support.")
    assert PointBuffer.__text_signature__ == "(positions, colors=None)"
    assert PointBuffer.create_viewer_gpu_buffer.__text_signature__ == "($self, bounds_min, bounds_max)"
    assert "matching the viewer's point instance layout." in PointBuffer.create_viewer_gpu_buffer.__doc__
    assert PointBuffer.point_count.__doc__ == "Number of points stored in this buffer."
