"""Scene overlays: the raster overlay, the altitude ramp, GPU contours and the
native overlay switches, read back through render_png."""

import numpy as np
import pytest

SIZE = 64
CLEAR = np.array([5, 5, 8, 255])


def ramp(h):
    c0, c1, c2 = np.array([0.1, 0.5, 0.2]), np.array([0.5, 0.35, 0.2]), np.array([0.9, 0.9, 0.9])
    t = min(max(h, 0.0), 1.0)
    if t > 0.6:
        return c1 + (c2 - c1) * min(max((t - 0.6) / 0.4, 0.0), 1.0)
    return c0 + (c1 - c0) * min(max(t / 0.6, 0.0), 1.0)


def test_altitude_ramp_blends_each_quadrant_of_the_placeholder_height(scene, png):
    scene.enable_altitude_overlay()
    img = png(scene)
    q = SIZE // 4
    for (y, x), h in zip([(q, q), (q, 3 * q), (3 * q, q), (3 * q, 3 * q)], [0.0, 0.25, 0.5, 0.75]):
        want = np.round(255 * (ramp(h) * 0.35 + CLEAR[:3] / 255 * 0.65))
        assert np.abs(img[y, x, :3] - want).max() <= 1, (h, img[y, x])
        assert img[y, x, 3] == 255
    assert (scene.render_rgba() == CLEAR).all()


@pytest.mark.parametrize("samples", [1, 4])
def test_opaque_grey_overlay_reproduces_its_bytes(scene, png, samples):
    scene.set_msaa_samples(samples)
    scene.set_raster_overlay(np.full((16, 24, 3), 128, np.uint8), alpha=1.0)
    assert (png(scene) == [128, 128, 128, 255]).all()
    assert (scene.render_rgba() == CLEAR).all()
    scene.set_overlay_alpha(0.0)
    assert (png(scene) == CLEAR).all()
    scene.set_native_overlay_alpha(1.0)
    scene.disable_overlay()
    assert (png(scene) == CLEAR).all()
    scene.enable_native_overlays()
    assert (png(scene) == [128, 128, 128, 255]).all()


def test_overlay_survives_a_sample_count_change(scene, png):
    scene.set_raster_overlay(np.full((8, 8, 4), 200, np.uint8), alpha=1.0)
    scene.set_msaa_samples(4)
    scene.set_msaa_samples(1)
    img = png(scene)
    want = np.round(200 * 200 / 255 + CLEAR[:3] * (1 - 200 / 255))
    assert np.abs(img[..., :3] - want).max() <= 1


def test_scale_half_fills_the_top_left_quarter(scene, png):
    image = np.zeros((16, 16, 4), np.uint8)
    image[1:-1, 1:-1] = [255, 0, 0, 255]  # transparent border, repeated beyond the image
    scene.set_raster_overlay(image, scale=0.5)
    img = png(scene)
    h = SIZE // 2
    assert (img[3:h - 3, 3:h - 3] == [255, 0, 0, 255]).all()
    for block in (img[h + 1:, :], img[:, h + 1:]):
        assert (block == CLEAR).all()


def test_offset_moves_the_image_towards_the_top_left(scene, png):
    image = np.zeros((SIZE, SIZE, 4), np.uint8)
    image[:, SIZE // 2:] = [0, 0, 255, 255]
    scene.set_raster_overlay(image, offset_xy=(SIZE // 4, 0))
    img = png(scene)
    assert (img[:, SIZE // 4 + 1:SIZE // 2 - 1] == [0, 0, 255, 255]).all()
    assert (img[:, :SIZE // 4 - 1] == CLEAR).all()


def test_native_texture_waits_for_the_switch(scene, png):
    scene.set_native_overlay_texture(np.full((4, 4, 3), 90, np.uint8))
    assert (png(scene) == CLEAR).all()
    scene.enable_native_overlays()
    assert (png(scene) == [90, 90, 90, 255]).all()
    scene.disable_native_overlays()
    scene.set_native_altitude_overlay_enabled(True)
    assert not (png(scene) == CLEAR).all()
    scene.set_native_altitude_overlay_enabled(False)
    assert (png(scene) == CLEAR).all()


def test_contours_mark_a_height_ramp(scene, png):
    heights = np.tile(np.linspace(0.0, 1.0, SIZE, dtype=np.float32), (SIZE, 1))
    scene.set_height_from_r32f(heights)
    scene.enable_gpu_contours(0.1, a=1.0)
    lines = png(scene)
    changed = (lines != CLEAR).any(axis=2)
    assert 0 < changed[SIZE // 2].sum() < SIZE // 2
    assert (lines[changed][:, :3] < CLEAR[:3] + 1).all()  # black lines darken
    scene.disable_gpu_contours()
    assert (png(scene) == CLEAR).all()


def test_terrain_switch_brings_the_terrain_back(scene):
    scene.enable_terrain()
    assert not (scene.render_rgba() == CLEAR).all()


GREY = np.full((4, 4, 3), 77, np.uint8)
BAD = [
    ("set_raster_overlay", (GREY.astype(np.float32),), {}, TypeError, "Expected numpy uint8 array HxWxC"),
    ("set_raster_overlay", ([[1, 2]],), {}, TypeError, "Expected numpy uint8 array HxWxC"),
    ("set_raster_overlay", (np.zeros((4, 4), np.uint8),), {}, ValueError, "overlay image must be HxWxC uint8"),
    ("set_raster_overlay", (np.zeros((4, 4, 2), np.uint8),), {}, ValueError, "overlay channels must be 3 or 4"),
    ("set_raster_overlay", (np.zeros((0, 4, 3), np.uint8),), {}, ValueError, "image"),
    ("set_raster_overlay", (np.zeros((1, 100000, 3), np.uint8),), {}, ValueError, "image"),
    ("set_raster_overlay", (GREY,), {"offset_xy": (1, 2, 3)}, ValueError, "tuple of length 2"),
    ("set_raster_overlay", (GREY,), {"offset_xy": (1.5, 0)}, TypeError, "offset_xy"),
    ("set_raster_overlay", (GREY,), {"alpha": "x"}, TypeError, "alpha"),
    ("set_raster_overlay", (GREY,), {"scale": "x"}, TypeError, "scale"),
    ("set_native_overlay_texture", (np.zeros((4, 4), np.uint8),), {}, ValueError, "overlay must be HxWxC"),
    ("set_native_overlay_texture", (np.zeros((4, 4, 5), np.uint8),), {}, ValueError,
     "overlay channels must be 3 or 4"),
    ("set_native_overlay_texture", (np.zeros((4, 0, 4), np.uint8),), {}, ValueError, "image"),
    ("set_overlay_alpha", ("x",), {}, TypeError, "alpha"),
    ("set_native_overlay_alpha", (None,), {}, TypeError, "alpha"),
    ("enable_altitude_overlay", ("x",), {}, TypeError, "alpha"),
    ("set_altitude_overlay_alpha", ("x",), {}, TypeError, "alpha"),
    ("enable_gpu_contours", (None,), {}, TypeError, "interval"),
    ("enable_gpu_contours", (0.1,), {"r": "red"}, TypeError, "'r'"),
    ("set_native_altitude_overlay_enabled", ("yes",), {}, TypeError, "enabled"),
]


@pytest.mark.parametrize("method, args, kwargs, exc, text", BAD)
def test_rejected_calls_change_nothing(scene, png, method, args, kwargs, exc, text):
    scene.set_raster_overlay(np.full((4, 4, 3), 128, np.uint8))
    before = png(scene)
    with pytest.raises(exc, match=text):
        getattr(scene, method)(*args, **kwargs)
    assert (png(scene) == before).all()
