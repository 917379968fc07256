"""TerrainSpike on its own device: construction, the Globals block, frames to PNG, setters and memory counters."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import mervane

W, H = 64, 32
CLEAR = (39, 39, 48, 255)


@pytest.fixture(scope="module")
def spike():
    return mervane.TerrainSpike(W, H)


def uniforms(s):
    return s.debug_uniforms_f32()


def counters():
    m = mervane.global_memory_metrics()
    return m["buffer_count"], m["buffer_bytes"], m["host_visible_bytes"]


def test_construction_block_is_the_default_camera_and_state(spike):
    """The 44 floats: view and projection (aspect width/height), sun, spacing row, morph row."""
    u = uniforms(spike)
    assert u.dtype == np.float32 and u.shape == (44,) and u.flags.c_contiguous
    view = [0.7071067, -0.3015113, 0.6396022, 0, 0, 0.9045340, 0.4264014, 0,
            -0.7071067, -0.3015113, 0.6396022, 0, 0, 0, -4.6904159, 1]
    proj = [0.0] * 16
    proj[0], proj[5], proj[10], proj[11], proj[14] = 2.4142134 * H / W, 2.4142134, -1.001001, -1.0, -0.1001001
    rest = [0.4319342, 0.8638684, 0.2591605, 1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, 15.0]
    np.testing.assert_allclose(u, view + proj + rest, atol=1e-5)


def test_render_writes_the_clear_colour_around_a_shaded_relief(spike, tmp_path):
    """A width x height RGBA PNG; uncovered corners hold the clear colour, the middle the shaded surface."""
    before = counters()
    path = tmp_path / "frame.png"
    spike.render_png(str(path))
    assert counters() == before
    img = Image.open(path)
    assert img.mode == "RGBA" and img.size == (W, H)
    px = np.asarray(img).astype(int)
    for y, x in [(0, 0), (0, W - 1)]:
        assert np.abs(px[y, x] - CLEAR).max() <= 1, px[y, x]
    centre = px[H // 2, W // 2]
    assert centre[3] == 255 and np.abs(centre - CLEAR).max() > 10


def covered_box(path):
    """Bounding box of the pixels away from the clear colour, as fractions of the image size."""
    px = np.asarray(Image.open(path)).astype(int)
    rows, cols = np.nonzero(np.abs(px - CLEAR).max(axis=2) > 3)
    h, w = px.shape[:2]
    return np.array([rows.min() / h, rows.max() / h, cols.min() / w, cols.max() / w])


def test_padded_rows_frame_matches_an_unpadded_one(tmp_path):
    """100 x 50 reads back rows 512 bytes apart; its picture matches the same aspect at 128 x 64 (no padding)."""
    boxes = []
    for w, h in [(100, 50), (128, 64)]:
        path = tmp_path / f"{w}.png"
        mervane.TerrainSpike(w, h, grid=16).render_png(str(path))
        assert Image.open(path).size == (w, h)
        boxes.append(covered_box(path))
    np.testing.assert_allclose(boxes[0], boxes[1], atol=0.05)


def test_looking_away_gives_a_clear_image(tmp_path):
    s = mervane.TerrainSpike(W, H, grid=8)
    s.set_camera_look_at((0.0, 5.0, 0.0), (0.0, 10.0, 0.0), (0.0, 0.0, 1.0), 45.0, 0.1, 100.0)
    path = tmp_path / "away.png"
    s.render_png(str(path))
    px = np.asarray(Image.open(path)).astype(int)
    assert np.abs(px - CLEAR).max() <= 1


@pytest.mark.parametrize("grid", [None, 0, 5])
def test_construction_counts_three_device_buffers_and_release_returns_them(grid):
    g = 128 if grid is None else max(grid, 2)
    before = counters()
    s = mervane.TerrainSpike(16, 16, grid=grid)
    count, nbytes, host = counters()
    assert count - before[0] == 3
    assert nbytes - before[1] == 16 * (g + 2) ** 2 + 24 * (g + 1) ** 2 + 176
    assert host == before[2]
    del s
    assert counters() == before


@pytest.mark.parametrize("args, message", [
    ((0, 32), "width and height must be between 1 and 2048, got 0x32"),
    ((64, 0), "width and height must be between 1 and 2048, got 64x0"),
    ((2049, 1), "width and height must be between 1 and 2048, got 2049x1"),
    ((1, 4000000000), "width and height must be between 1 and 2048, got 1x4000000000"),
    ((8, 8, 3344), "grid must be at most 3343, got 3344"),
    ((8, 8, 4, "Viridis"), "Unknown colormap 'Viridis'. Supported: viridis, magma, terrain"),
    ((8, 8, 4, "jet"), "Unknown colormap 'jet'. Supported: viridis, magma, terrain"),
])
def test_refused_construction_counts_nothing(args, message):
    before = counters()
    with pytest.raises(RuntimeError) as e:
        mervane.TerrainSpike(*args)
    assert str(e.value) == message
    assert counters() == before


@pytest.mark.parametrize("args, name", [(("8", 8), "width"), ((8, 8.0), "height"), ((8, 8, "2"), "grid"),
                                        ((8, 8, 2, 3), "colormap")])
def test_wrong_types_name_their_argument(args, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        mervane.TerrainSpike(*args)


def test_defaults_for_none(spike):
    s = mervane.TerrainSpike(8, 8, grid=None, colormap=None)
    assert s.debug_lut_format() == spike.debug_lut_format() == "Rgba8UnormSrgb"


@pytest.mark.parametrize("call, index, value", [
    (lambda s: s.set_lod_morph(2.0), 40, 1.0),
    (lambda s: s.set_lod_morph(-1.0), 40, 0.0),
    (lambda s: s.set_lod_morph(0.25, 4.0), 41, 4.0),
    (lambda s: s.set_lod_morph(0.25, None), 40, 0.25),
    (lambda s: s.set_skirt_depth(-0.0), 42, 0.0),
    (lambda s: s.set_skirt_depth(2.5), 42, 2.5),
    (lambda s: s.set_skirt_mask(255), 43, 15.0),
    (lambda s: s.set_skirt_mask(16), 43, 0.0),
    (lambda s: s.set_skirt_edges(True, False, True, False), 43, 5.0),
    (lambda s: s.set_skirt_edges(False, True, False, True), 43, 10.0),
])
def test_setters_clamp_and_upload(spike, call, index, value):
    call(spike)
    assert uniforms(spike)[index] == np.float32(value)


@pytest.mark.parametrize("given, stored", [(float("nan"), 0.0), (-math.inf, 0.0), (math.inf, 1.0)])
def test_lod_morph_not_finite_takes_a_bound(spike, given, stored):
    spike.set_lod_morph(given)
    assert uniforms(spike)[40] == stored
    spike.set_lod_morph(1.0)


@pytest.mark.parametrize("call, exc, message", [
    (lambda s: s.set_lod_morph(0.5, 0.5), ValueError, "coarse_factor must be finite and >= 1.0"),
    (lambda s: s.set_lod_morph(0.5, float("inf")), ValueError, "coarse_factor must be finite and >= 1.0"),
    (lambda s: s.set_skirt_depth(1e39), ValueError, "skirt depth must be finite and >= 0"),
    (lambda s: s.set_skirt_depth(float("nan")), ValueError, "skirt depth must be finite and >= 0"),
    (lambda s: s.set_skirt_depth(-1.0), ValueError, "skirt depth must be finite and >= 0"),
    (lambda s: s.set_skirt_mask(-1), OverflowError, None),
    (lambda s: s.set_skirt_edges(1, 0, 0, 0), TypeError, "argument 'left'"),
])
def test_refused_setters_change_nothing(spike, call, exc, message):
    """Including the morph of a refused set_lod_morph: a later setter does not upload it."""
    before = uniforms(spike).copy()
    with pytest.raises(exc) as e:
        call(spike)
    if message:
        assert message in str(e.value)
    assert np.array_equal(uniforms(spike), before, equal_nan=True)
    spike.set_skirt_depth(float(before[42]))
    assert np.array_equal(uniforms(spike), before, equal_nan=True)


GOOD = dict(eye=(3.0, 2.0, 3.0), target=(0.0, 0.0, 0.0), up=(0.0, 1.0, 0.0), fovy_deg=45.0, znear=0.1, zfar=100.0)


@pytest.mark.parametrize("changes, message", [
    (dict(eye=(float("nan"), 0.0, 0.0), fovy_deg=0.0), "eye/target/up components must be finite"),
    (dict(eye=(0.0, 5.0, 0.0), fovy_deg=0.0), "up vector must not be colinear with view direction"),
    (dict(target=(3.0, 2.0, 3.0)), "up vector must not be colinear with view direction"),
    (dict(up=(0.0, 0.0, 0.0)), "up vector must not be colinear with view direction"),
    (dict(fovy_deg=180.0, znear=0.0), "fovy_deg must be finite and in (0, 180)"),
    (dict(fovy_deg=0.0), "fovy_deg must be finite and in (0, 180)"),
    (dict(znear=0.0, zfar=-1.0), "znear must be finite and > 0"),
    (dict(znear=0.1, zfar=0.1), "zfar must be finite and > znear"),
])
def test_camera_errors_in_their_order(spike, changes, message):
    before = uniforms(spike).copy()
    with pytest.raises(RuntimeError) as e:
        spike.set_camera_look_at(**{**GOOD, **changes})
    assert str(e.value) == message
    assert np.array_equal(uniforms(spike), before, equal_nan=True)


@pytest.mark.parametrize("name, value", [("eye", [3.0, 2.0, 3.0]), ("up", (0.0, 1.0))])
def test_camera_vectors_must_be_tuples_of_three(spike, name, value):
    with pytest.raises((TypeError, ValueError)) as e:
        spike.set_camera_look_at(**{**GOOD, name: value})
    if e.type is TypeError:
        assert f"argument '{name}'" in str(e.value)


def test_camera_reproduces_the_construction_matrices():
    s = mervane.TerrainSpike(200, 100, grid=2)
    first = uniforms(s).copy()
    s.set_camera_look_at(**{**GOOD, "eye": (0.0, 5.0, 0.0), "up": (0.0, 0.0, 1.0)})
    assert not np.array_equal(uniforms(s)[:16], first[:16])
    s.set_camera_look_at(**GOOD)
    u = uniforms(s)
    np.testing.assert_allclose(u, first, atol=1e-6)
    assert u[16] == pytest.approx(1.2071067, abs=1e-6)
    assert u[26] == pytest.approx(-1.001001, abs=1e-6)
    assert u[30] == pytest.approx(-0.1001001, abs=1e-6)


@pytest.mark.parametrize("name", ["frame.PNG", "frame.Png"])
def test_png_extension_in_any_case(spike, tmp_path, name):
    spike.render_png(str(tmp_path / name))
    assert Image.open(tmp_path / name).size == (W, H)


@pytest.mark.parametrize("name", ["frame.jpg", "frame", ".png", "frame.png.tmp"])
def test_other_extensions_are_refused_before_any_file(spike, tmp_path, name):
    path = str(tmp_path / name)
    with pytest.raises(RuntimeError) as e:
        spike.render_png(path)
    assert str(e.value) == f"Unsupported image format for '{path}': only .png is written"
    assert os.listdir(tmp_path) == []


def test_missing_folder_is_an_error_and_leaves_no_file(spike, tmp_path):
    with pytest.raises(RuntimeError):
        spike.render_png(str(tmp_path / "missing" / "frame.png"))
    assert os.listdir(tmp_path) == []


def test_path_must_be_str(spike, tmp_path):
    with pytest.raises(TypeError, match="argument 'path'"):
        spike.render_png(tmp_path / "frame.png")


def test_memory_metrics_keys_in_order(spike):
    keys = ["buffer_count", "texture_count", "buffer_bytes", "texture_bytes", "host_visible_bytes", "total_bytes",
            "limit_bytes", "within_budget", "utilization_ratio", "resident_tiles", "resident_tile_bytes",
            "staging_bytes_in_flight", "staging_ring_count", "staging_buffer_size", "staging_buffer_stalls"]
    m = spike.get_memory_metrics()
    assert list(m) == keys
    assert m["buffer_count"] >= 3 and m["limit_bytes"] == 536870912 and m["within_budget"] is True
    assert m["total_bytes"] == m["buffer_bytes"] + m["texture_bytes"]


def test_forced_unorm_lookup_table():
    """QZ_FORCE_LUT_UNORM, whatever its value, gives the linear lookup format."""
    env = dict(os.environ, QZ_FORCE_LUT_UNORM="")
    code = "import mervane; print(mervane.TerrainSpike(8, 8, grid=2).debug_lut_format())"
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "Rgba8Unorm"
