"""Scene: construction, camera, height upload, frames, MSAA and statistics on
the software Vulkan driver."""

import math

import numpy as np
import pytest
from PIL import Image

import mervane

CLEAR = [5, 5, 8, 255]
DEFAULT_TAIL = [0.4472136, 0.7155418, 0.5366563, 1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, 15.0]


@pytest.fixture(scope="module")
def scene():
    return mervane.Scene(128, 96, grid=64)


def corners(img):
    return [img[0, 0], img[0, -1], img[-1, 0], img[-1, -1]]


def test_fresh_scene_uniforms_lut_and_camera_round_trip(scene):
    u = scene.debug_uniforms_f32()
    assert len(u) == 44
    assert u[32:] == pytest.approx(DEFAULT_TAIL, abs=1e-6)
    proj = u[16:32]
    assert proj == pytest.approx([1.8106601, 0, 0, 0, 0, 2.4142134, 0, 0, 0, 0, -1.001001, -1,
                                  0, 0, -0.1001001, 0], abs=1e-6)
    assert scene.debug_lut_format() in ("Rgba8UnormSrgb", "Rgba8Unorm")
    scene.set_camera_look_at((3.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    assert scene.debug_uniforms_f32() == pytest.approx(u, abs=1e-6)


def test_camera_writes_right_handed_view_and_zero_to_one_projection(scene):
    eye, target, up = np.array([1.0, 4.0, -2.0]), np.array([0.5, 0.0, 1.0]), np.array([0.0, 1.0, 0.0])
    f = (target - eye) / np.linalg.norm(target - eye)
    s = np.cross(f, up)
    s /= np.linalg.norm(s)
    u = np.cross(s, f)
    view = np.array([[*s, -s @ eye], [*u, -u @ eye], [*-f, f @ eye], [0, 0, 0, 1]])
    t, aspect, near, far = math.tan(math.radians(60.0) / 2), 128 / 96, 0.5, 20.0
    proj = np.array([[1 / (t * aspect), 0, 0, 0], [0, 1 / t, 0, 0],
                     [0, 0, far / (near - far), near * far / (near - far)], [0, 0, -1, 0]])
    before = scene.debug_uniforms_f32()
    scene.set_camera_look_at(tuple(eye), tuple(target), tuple(up), 60.0, near, far)
    got = np.array(scene.debug_uniforms_f32())
    scene.set_camera_look_at((3.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    # Column-major in the block.
    assert got[:16] == pytest.approx(view.T.ravel(), abs=1e-5)
    assert got[16:32] == pytest.approx(proj.T.ravel(), abs=1e-5)
    assert list(got[32:]) == pytest.approx(before[32:], abs=1e-6)


@pytest.mark.parametrize(
    "eye, target, up, fovy, znear, zfar, message",
    [
        ((math.nan, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0,
         "eye/target/up components must be finite"),
        ((1.0, 1.0, 1.0), (1.0, 1.0, 1.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0,
         "up vector must not be colinear with view direction"),
        ((0.0, 5.0, 0.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0,
         "up vector must not be colinear with view direction"),
        ((3.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 180.0, 0.1, 100.0,
         "fovy_deg must be finite and in (0, 180)"),
        ((3.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.0, 100.0, "znear must be finite and > 0"),
        ((3.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 1.0, 1.0, "zfar must be finite and > znear"),
    ],
)
def test_bad_camera_raises_and_keeps_the_camera(scene, eye, target, up, fovy, znear, zfar, message):
    before = scene.debug_uniforms_f32()
    with pytest.raises(RuntimeError, match=f"^{message}$".replace("(", r"\(").replace(")", r"\)")):
        scene.set_camera_look_at(eye, target, up, fovy, znear, zfar)
    assert scene.debug_uniforms_f32() == before


def test_camera_arguments_are_tuples_of_three(scene):
    with pytest.raises(TypeError, match="eye"):
        scene.set_camera_look_at([3.0, 2.0, 3.0], (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    with pytest.raises(ValueError):
        scene.set_camera_look_at((3.0, 2.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)


@pytest.mark.parametrize(
    "args, kwargs, error, text",
    [
        ((0, 64), {}, ValueError, "width"),
        ((64, 0), {}, ValueError, "height"),
        ((1 << 20, 64), {}, ValueError, "width"),
        ((64, 64), {"grid": 5000}, ValueError, "grid"),
        ((-1, 64), {}, OverflowError, "out of range"),
        ((64.5, 64), {}, TypeError, "width"),
        ((64, 64), {"colormap": "Viridis"}, RuntimeError,
         r"^Unknown colormap 'Viridis'\. Supported: viridis, magma, terrain$"),
        ((64, 64), {"colormap": 3}, TypeError, "colormap"),
    ],
)
def test_constructor_refuses_bad_arguments(args, kwargs, error, text):
    with pytest.raises(error, match=text):
        mervane.Scene(*args, **kwargs)


def test_height_array_checks(scene):
    before = scene.render_rgba()
    with pytest.raises(TypeError, match="height_r32f"):
        scene.set_height_from_r32f(np.zeros((4, 4), np.float64))
    with pytest.raises(RuntimeError, match=r"^height must be C-contiguous float32\[H,W\]$"):
        scene.set_height_from_r32f(np.zeros((4, 6), np.float32).T)
    for shape in [(0, 4), (4, 0), (1, 1 << 20)]:
        with pytest.raises(ValueError, match="height_r32f"):
            scene.set_height_from_r32f(np.zeros(shape, np.float32))
    assert np.array_equal(scene.render_rgba(), before)


def test_frame_clear_corners_terrain_centre_and_column_ramp():
    s = mervane.Scene(100, 80, grid=32)  # 400-byte rows: read back through a 512-byte pitch
    flat = s.render_rgba()
    assert flat.shape == (80, 100, 4) and flat.dtype == np.uint8 and flat.flags.c_contiguous
    assert all(list(c) == CLEAR for c in corners(flat))
    assert list(flat[40, 50]) != CLEAR
    # Rows of 5 and 65 texels: uploaded with 256 and 512 bytes a row.
    s.set_height_from_r32f(np.zeros((3, 5), np.float32))
    zero = s.render_rgba()
    s.set_height_from_r32f(np.tile(np.linspace(-0.5, 0.5, 65, dtype=np.float32), (1, 1)))
    sloped = s.render_rgba()
    changed = np.any(sloped != zero, axis=2)
    assert changed.sum() > 200
    # The ramp rises along x: the two halves of the image change unequally.
    left, right = sloped[:, :50, :3].astype(int), sloped[:, 50:, :3].astype(int)
    assert not np.array_equal(left.sum(axis=(0, 1)), right.sum(axis=(0, 1)))


def srgb_to_linear(c):
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


@pytest.mark.parametrize("low, high", [(0.0, 1.0), (-0.3, 0.2)])
def test_colour_ramp_spans_the_uploaded_heights(low, high):
    """Seen straight down, a ramp of heights from `low` to `high` between two
    flat plateaus takes viridis(0) (matplotlib) on the low plateau and
    viridis(1) on the high one, lit by the sun from above and tone-mapped."""
    from matplotlib import colormaps

    n, mid = 64, (low + high) / 2
    s = mervane.Scene(n, n, grid=n)
    columns = np.clip((np.arange(n) - 8) / 47.0, 0.0, 1.0)  # plateaus over texels 0-8 and 55-63
    s.set_height_from_r32f(np.tile(low + (high - low) * columns, (n, 1)).astype(np.float32))
    # From 8.5 above with a narrow view both plateaus reach past the columns read.
    s.set_camera_look_at((0.0, mid + 8.5, 0.0), (0.0, mid, 0.0), (0.0, 0.0, -1.0), 20.0, 0.1, 100.0)
    img = s.render_rgba()[..., :3].astype(float)
    light = 0.15 + 0.85 * 0.7155418  # N = +y against the default sun
    for t, pixels in [(0.0, img[10:54, 2:6]), (1.0, img[10:54, 58:62])]:
        lut = np.round(np.array(colormaps["viridis"](t)[:3]) * 255) / 255
        c = srgb_to_linear(lut) * light
        want = 255 * (c / (1 + c)) ** (1 / 2.2)
        assert np.abs(pixels - want).max() <= 2, (t, pixels.reshape(-1, 3)[0], want)


def test_png_equals_rgba_and_only_png_is_written(scene, tmp_path):
    rgba = scene.render_rgba()
    for name in ("frame.png", "FRAME.PNG"):
        path = tmp_path / name
        assert scene.render_png(path) is None
        with Image.open(path) as im:
            assert im.mode == "RGBA"
            assert np.array_equal(np.asarray(im), rgba)
    # ".png" alone names a hidden file without an extension.
    for name in ("frame.jpg", "frame", ".png"):
        path = tmp_path / name
        with pytest.raises(RuntimeError, match=f"^Unsupported image format for '.*{name}': only .png is written$"):
            scene.render_png(str(path))
        assert not path.exists()
    with pytest.raises(TypeError, match="path"):
        scene.render_png(5)
    with pytest.raises(RuntimeError):
        scene.render_png(tmp_path / "missing" / "frame.png")
    assert not (tmp_path / "missing").exists()


def test_msaa_samples_and_statistics():
    s = mervane.Scene(800, 600)
    stats = s.get_stats()
    assert list(stats) == ["gpu_memory_mb", "gpu_memory_peak_mb", "gpu_memory_budget_mb", "gpu_utilization",
                           "frame_time_ms", "passes_enabled"]
    assert stats["gpu_memory_mb"] == 9.774436950683594
    assert stats["gpu_memory_peak_mb"] == stats["gpu_memory_mb"]
    assert stats["gpu_memory_budget_mb"] == 512.0
    assert stats["gpu_utilization"] == pytest.approx(0.019090697169303894, rel=1e-12)
    assert stats["frame_time_ms"] == 0.0 and stats["passes_enabled"] == ["terrain"]

    single = s.render_rgba()
    with pytest.raises(RuntimeError, match=r"^Unsupported MSAA sample count: 3 \(allowed: \[1, 2, 4, 8\]\)$"):
        s.set_msaa_samples(3)
    with pytest.raises(OverflowError):
        s.set_msaa_samples(-1)
    for n in (2, 8):
        with pytest.raises(RuntimeError,
                           match=rf"^Sample count {n} not supported by current device \(supported: \[1, 4\]\)$"):
            s.set_msaa_samples(n)
    assert s.get_stats()["gpu_memory_mb"] == 9.774436950683594
    assert s.render_rgba().tobytes() == single.tobytes()

    assert s.set_msaa_samples(4) == 4
    assert s.set_msaa_samples(4) == 4
    assert s.get_stats()["gpu_memory_mb"] == 39.071311950683594
    multi = s.render_rgba()
    assert all(list(c) == CLEAR for c in corners(multi))
    assert list(multi[300, 400]) != CLEAR
    assert s.set_msaa_samples(1) == 1
    assert s.get_stats()["gpu_memory_mb"] == 9.774436950683594
    assert s.get_stats()["gpu_memory_peak_mb"] == 39.071311950683594  # the high mark stays
    assert np.array_equal(s.render_rgba(), single)


def test_grid_is_at_least_two_and_defaults_to_128():
    # Memory figures show the mesh size: 16 G^2 + 24 (G - 1)^2 bytes on top of the targets.
    targets = 64 * 64 * (4 + 8 + 8)
    for grid, side in [(0, 2), (1, 2), (2, 2), (None, 128)]:
        s = mervane.Scene(64, 64, grid=grid)
        mesh = 16 * side**2 + 24 * (side - 1) ** 2
        assert s.get_stats()["gpu_memory_mb"] * 1048576 == targets + mesh
