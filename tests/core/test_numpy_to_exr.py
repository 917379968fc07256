"""numpy_to_exr: channel naming, the file's layout as an independent reader
sees it, array layouts, and every refusal (with no file touched)."""

import os

import numpy as np
import OpenEXR
import pytest

import mervane


def read_exr(path):
    """(header, {name: (pixels, pLinear)}) read by the OpenEXR package."""
    with OpenEXR.File(str(path), separate_channels=True) as f:
        header = dict(f.header())
        linear = {c.name: bool(c.pLinear) for c in header["channels"]}
        channels = {name: (np.array(ch.pixels), linear[name]) for name, ch in f.channels().items()}
    return header, channels


@pytest.mark.parametrize(
    "shape, prefix, expected",
    [
        ((2, 3), None, {"beauty": True}),
        ((2, 3), "depth", {"depth.Z": True}),
        ((2, 3), "  Depth\t", {"Depth.Z": True}),
        ((2, 3), "height", {"height": True}),
        ((4, 4, 1), "mask", {"mask": True}),
        ((4, 4, 3), "normal", {"normal.X": False, "normal.Y": False, "normal.Z": False}),
        ((4, 4, 3), "Normal", {"Normal.X": False, "Normal.Y": False, "Normal.Z": False}),
        ((4, 4, 3), None, {"beauty.R": False, "beauty.G": False, "beauty.B": False}),
        ((4, 4, 4), None, {"beauty.R": False, "beauty.G": False, "beauty.B": False, "beauty.A": True}),
        ((4, 4, 4), "normal", {"normal.R": False, "normal.G": False, "normal.B": False, "normal.A": True}),
    ],
)
def test_channel_names_and_linear_flags(tmp_path, shape, prefix, expected):
    """The prefix (trimmed, case kept) names the channels by channel count;
    single channels and alpha carry the linear flag, colour and normals not."""
    path = tmp_path / "out.exr"
    mervane.numpy_to_exr(str(path), np.ones(shape, np.float32), prefix)
    _, channels = read_exr(path)
    assert {name: linear for name, (_, linear) in channels.items()} == expected


def test_file_layout(tmp_path):
    """32-bit float channels sorted by name, 64x64 tiles of one level,
    run-length compression, random line order, both windows covering the
    image, pixel aspect 1."""
    path = tmp_path / "layout.exr"
    mervane.numpy_to_exr(str(path), np.zeros((70, 130, 4), np.float32))
    header, channels = read_exr(path)
    assert [c.name for c in header["channels"]] == ["beauty.A", "beauty.B", "beauty.G", "beauty.R"]
    assert all((c.xSampling, c.ySampling) == (1, 1) for c in header["channels"])
    assert all(pixels.dtype == np.float32 for pixels, _ in channels.values())
    assert header["compression"] == OpenEXR.RLE_COMPRESSION
    assert header["lineOrder"] == OpenEXR.RANDOM_Y
    tiles = header["tiles"]
    assert (tiles.xSize, tiles.ySize, tiles.mode) == (64, 64, OpenEXR.ONE_LEVEL)
    for window in ("dataWindow", "displayWindow"):
        lo, hi = header[window]
        assert list(lo) == [0, 0] and list(hi) == [129, 69]
    assert header["pixelAspectRatio"] == 1.0


def test_values_round_trip_exactly_across_tiles(tmp_path):
    """Every float, specials included, comes back in place in a file of
    several partial tiles."""
    rng = np.random.default_rng(7)
    data = rng.standard_normal((70, 130, 4)).astype(np.float32)
    data[0, 0] = [np.inf, -np.inf, -0.0, 65504.0]
    data[69, 129, 0] = np.nan
    path = tmp_path / "values.exr"
    mervane.numpy_to_exr(str(path), data)
    _, ch = read_exr(path)
    got = np.stack([ch["beauty." + c][0] for c in "RGBA"], axis=-1)
    np.testing.assert_array_equal(got, data)
    assert np.signbit(got[0, 0, 2])


@pytest.mark.parametrize(
    "make",
    [
        lambda a: a.T,  # (3, 4) seen as 4 rows of 3
        lambda a: np.asfortranarray(a),
        lambda a: a[::-1],
        lambda a: a[:, ::2],
    ],
    ids=["transpose", "fortran", "reversed-rows", "strided"],
)
def test_arrays_are_written_as_they_index(tmp_path, make):
    """Whatever the memory layout, row y column x of the file is array[y, x]."""
    view = make(np.arange(12, dtype=np.float32).reshape(3, 4))
    path = tmp_path / "view.exr"
    mervane.numpy_to_exr(str(path), view)
    _, ch = read_exr(path)
    np.testing.assert_array_equal(ch["beauty"][0], np.asarray(view))


def test_one_channel_arrays_of_rank_two_and_three_write_the_same_image(tmp_path):
    """(4, 4, 1) is written like (4, 4): same header and same samples."""
    data = np.arange(16, dtype=np.float32).reshape(4, 4)
    mervane.numpy_to_exr(str(tmp_path / "a.exr"), data)
    mervane.numpy_to_exr(str(tmp_path / "b.exr"), data[:, :, None])
    ha, ca = read_exr(tmp_path / "a.exr")
    hb, cb = read_exr(tmp_path / "b.exr")
    assert repr(ha) == repr(hb)
    np.testing.assert_array_equal(ca["beauty"][0], cb["beauty"][0])


@pytest.mark.parametrize("name", ["out.EXR", "out", ".exr", "dir.v1/out.Exr"])
def test_extension_rule_accepts(tmp_path, name):
    """exr in any case, no extension, or a leading-dot name are written."""
    path = tmp_path / name
    path.parent.mkdir(exist_ok=True)
    mervane.numpy_to_exr(str(path), np.ones((2, 2), np.float32))
    assert read_exr(path)[1]["beauty"][0].shape == (2, 2)


@pytest.mark.parametrize(
    "name, array, prefix, exc, text",
    [
        ("o.png", np.ones((2, 2), np.float32), None, ValueError, "expected .exr extension, got .png"),
        ("o.", np.ones((2, 2), np.float32), None, ValueError, "expected .exr extension, got ."),
        ("o.exr", np.ones((2, 2), np.float32), " \t ", ValueError, "EXR channel prefix must be non-empty"),
        ("o.exr", np.ones((2, 2), np.float32), "", ValueError, "EXR channel prefix must be non-empty"),
        ("o.exr", np.ones(5, np.float32), None, ValueError,
         "expected array shape (H,W), (H,W,3), or (H,W,4); got [5]"),
        ("o.exr", np.ones((2, 3, 4, 5), np.float32), None, ValueError,
         "expected array shape (H,W), (H,W,3), or (H,W,4); got [2, 3, 4, 5]"),
        ("o.exr", np.array(1.0, np.float32), None, ValueError,
         "expected array shape (H,W), (H,W,3), or (H,W,4); got []"),
        ("o.exr", np.ones((0, 3), np.float32), None, ValueError, "array dimensions must be positive"),
        ("o.exr", np.ones((3, 0, 4), np.float32), None, ValueError, "array dimensions must be positive"),
        ("o.exr", np.ones((4, 4, 2), np.float32), None, ValueError,
         "unsupported channel count 2; expected 1, 3, or 4"),
        ("o.exr", np.ones((4, 4, 0), np.float32), None, ValueError,
         "unsupported channel count 0; expected 1, 3, or 4"),
        ("o.exr", np.ones((2, 2), np.float64), None, TypeError,
         "argument 'array': 'ndarray' object cannot be converted to 'ndarray[float32]'"),
        ("o.exr", np.ones((2, 2), ">f4"), None, TypeError,
         "argument 'array': 'ndarray' object cannot be converted to 'ndarray[float32]'"),
        ("o.exr", [[1.0]], None, TypeError,
         "argument 'array': 'list' object cannot be converted to 'ndarray[float32]'"),
        ("o.exr", np.ones((2, 2), np.float32), 3, TypeError, None),
    ],
)
def test_refusals_leave_no_file(tmp_path, name, array, prefix, exc, text):
    """Each bad argument raises its exception and text before the file system
    is touched."""
    with pytest.raises(exc) as err:
        mervane.numpy_to_exr(str(tmp_path / name), array, prefix)
    if text is not None:
        assert str(err.value) == text
    assert os.listdir(tmp_path) == []


def test_checks_run_in_the_documented_order(tmp_path):
    """The extension is checked before the prefix, the prefix before the shape."""
    with pytest.raises(ValueError, match="extension"):
        mervane.numpy_to_exr(str(tmp_path / "o.png"), np.ones(5, np.float32), " ")
    with pytest.raises(ValueError, match="prefix"):
        mervane.numpy_to_exr(str(tmp_path / "o.exr"), np.ones(5, np.float32), " ")


def test_missing_directory_is_a_runtime_error_with_the_chain(tmp_path):
    """A writer failure shows the writer's message and the OS error."""
    path = str(tmp_path / "missing" / "o.exr")
    with pytest.raises(RuntimeError) as err:
        mervane.numpy_to_exr(path, np.ones((2, 2), np.float32))
    assert str(err.value) == (
        f"failed to write EXR: failed to write EXR to {path}: No such file or directory (os error 2)"
    )


def test_rewrite_replaces_and_failure_keeps(tmp_path):
    """A second write replaces the file; a write that cannot replace the
    target (a directory) fails and leaves no temporary file."""
    path = tmp_path / "img.exr"
    mervane.numpy_to_exr(str(path), np.zeros((2, 2), np.float32))
    mervane.numpy_to_exr(str(path), np.full((3, 5), 2.0, np.float32))
    np.testing.assert_array_equal(read_exr(path)[1]["beauty"][0], np.full((3, 5), 2.0, np.float32))
    blocked = tmp_path / "dir.exr"
    blocked.mkdir()
    (blocked / "x").write_text("x")
    with pytest.raises(RuntimeError, match="^failed to write EXR: failed to write EXR to "):
        mervane.numpy_to_exr(str(blocked), np.zeros((2, 2), np.float32))
    assert sorted(os.listdir(tmp_path)) == ["dir.exr", "img.exr"]


def test_signature_and_keywords():
    """The text signature is the documented one; arguments may be named."""
    assert mervane.numpy_to_exr.__text_signature__ == "(path, array, channel_prefix=None)"
    assert mervane.numpy_to_exr.__doc__ in ("", None)


def test_channel_prefix_keyword(tmp_path):
    """channel_prefix can be passed by keyword, None meaning beauty."""
    path = tmp_path / "k.exr"
    mervane.numpy_to_exr(array=np.ones((2, 2, 3), np.float32), path=str(path), channel_prefix="normal")
    assert set(read_exr(path)[1]) == {"normal.X", "normal.Y", "normal.Z"}
