"""Scene native text: rectangles sampling a one- or three-channel distance
atlas, drawn by render_png only, and the argument checks of its methods."""

import numpy as np
import pytest

SIZE = 64
CLEAR = np.array([5, 5, 8, 255])
RED = [255, 0, 0, 255]


def inside(x0, y0, x1, y1):
    mask = np.zeros((SIZE, SIZE), bool)
    mask[y0:y1, x0:x1] = True
    return mask


@pytest.mark.parametrize("value, painted", [(255, True), (128, True), (127, False)])
@pytest.mark.parametrize("samples", [1, 4])
def test_one_channel_atlas_paints_exactly_the_rectangle(scene, png, value, painted, samples):
    """Atlas bytes are distances read as stored: 128 is just inside the glyph, 127 just outside."""
    scene.set_msaa_samples(samples)
    scene.set_native_text_atlas(np.full((8, 8, 1), value, np.uint8), channels=1)
    scene.add_native_text_rect(8, 16, 20, 10, 1.0, 0.2, 0.6, 1.0)
    scene.enable_native_text()
    img = png(scene)
    mask = inside(8, 16, 28, 26)
    assert (img[~mask] == CLEAR).all()
    assert (img[mask] == ([255, 51, 153, 255] if painted else CLEAR)).all()
    assert (scene.render_rgba() == CLEAR).all()


def test_msdf_takes_the_median_and_uv_picks_the_atlas_part(scene, png):
    atlas = np.zeros((4, 8, 3), np.uint8)
    atlas[:, 4:] = [0, 200, 255]  # median inside, red outside
    scene.set_native_text_atlas(atlas)
    scene.add_native_text_rect_uv(0, 0, 32, 32, 0.75, 0.0, 1.0, 1.0, 0.0, 1.0, 0.0, 1.0)
    scene.add_native_text_rect_uv(32, 32, 32, 32, 0.0, 0.0, 0.25, 1.0, 0.0, 1.0, 0.0, 1.0)
    scene.enable_native_text()
    img = png(scene)
    assert (img[:32, :32] == [0, 255, 0, 255]).all()
    assert (img[32:, 32:] == CLEAR).all()
    scene.set_native_text_atlas(atlas, channels=1)  # red alone: outside everywhere
    assert (png(scene) == CLEAR).all()


def test_switch_alpha_clear_and_order(scene, png):
    scene.set_native_text_atlas(np.full((2, 2, 4), 255, np.uint8))
    scene.add_native_text_rect(-10, 0, 30, 8, 2.0, -1.0, 0.0, 1.0)  # squeezed to x 0..20, colour clamped
    scene.add_native_text_rect(10, 0, 20, 8, 0.0, 0.0, 1.0, 1.0)  # later rectangles blend over earlier ones
    assert (png(scene) == CLEAR).all()  # off at construction
    scene.enable_native_text()
    img = png(scene)
    assert (img[:8, :10] == RED).all() and (img[:8, 10:30] == [0, 0, 255, 255]).all()
    assert (img[8:] == CLEAR).all() and (img[:, 30:] == CLEAR).all()

    scene.set_native_text_alpha(0.0)
    assert (png(scene) == CLEAR).all()
    scene.set_native_text_alpha(5)  # clamped to 1
    assert (png(scene) == img).all()
    scene.disable_native_text()
    assert (png(scene) == CLEAR).all()
    scene.enable_native_text()
    assert (png(scene) == img).all()
    scene.set_msaa_samples(4)  # rectangles, atlas and alpha survive the rebuild
    assert (png(scene) == img).all()
    scene.clear_native_text()
    assert (png(scene) == CLEAR).all()


def test_rectangles_before_an_atlas_are_invisible(scene, png):
    scene.add_native_text_rect(0, 0, SIZE, SIZE, 1.0, 1.0, 1.0, 1.0)
    scene.enable_native_text()
    assert (png(scene) == CLEAR).all()


ATLAS = np.full((4, 4, 1), 255, np.uint8)
BAD = [
    ("set_native_text_atlas", (ATLAS.astype(np.float32),), {}, TypeError, "^Expected numpy uint8 array HxWxC$"),
    ("set_native_text_atlas", ([[[255]]],), {}, TypeError, "^Expected numpy uint8 array HxWxC$"),
    ("set_native_text_atlas", (np.zeros((4, 4), np.uint8),), {}, ValueError, "^atlas must be HxWxC uint8$"),
    ("set_native_text_atlas", (np.zeros((4, 4, 2), np.uint8),), {}, ValueError,
     "^atlas channels must be 1, 3, or 4$"),
    ("set_native_text_atlas", (np.zeros((0, 4, 1), np.uint8),), {}, ValueError, "atlas"),
    ("set_native_text_atlas", (np.zeros((1, 100000, 1), np.uint8),), {}, ValueError, "atlas"),
    ("set_native_text_atlas", (ATLAS,), {"channels": -1}, OverflowError, "out of range"),
    ("set_native_text_atlas", (ATLAS,), {"channels": 1.0}, TypeError, "channels"),
    ("set_native_text_atlas", (ATLAS,), {"smoothing": "x"}, TypeError, "smoothing"),
    ("set_native_text_atlas", (np.zeros((4, 4), np.uint8),), {"channels": "x"}, TypeError, "channels"),
    ("set_native_text_alpha", ("x",), {}, TypeError, "alpha"),
    ("add_native_text_rect", (0, 0, 8, 8, 1, 1, 1), {}, TypeError, "'a'"),
    ("add_native_text_rect", (0, 0, 8, "8", 1, 1, 1, 1), {}, TypeError, "'h'"),
    ("add_native_text_rect_uv", (0, 0, 8, 8, 0, 0, 1, None, 1, 1, 1, 1), {}, TypeError, "'v1'"),
]


@pytest.mark.parametrize("method, args, kwargs, exc, text", BAD)
def test_rejected_calls_change_nothing(scene, png, method, args, kwargs, exc, text):
    scene.set_native_text_atlas(np.full((4, 4, 1), 128, np.uint8), channels=1)
    scene.add_native_text_rect(4, 4, 16, 16, 1.0, 0.0, 0.0, 1.0)
    scene.enable_native_text()
    before = png(scene)
    with pytest.raises(exc, match=text):
        getattr(scene, method)(*args, **kwargs)
    assert (png(scene) == before).all()
