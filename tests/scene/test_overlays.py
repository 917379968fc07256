"""Scene overlays: the raster overlay, the altitude ramp, GPU contours and the
native overlay switches, draped over the terrain and read back through
render_png. Most tests look straight down on a flat terrain that fills the
frame, so the terrain's uv is the screen position; one looks at a relief
obliquely and checks every pixel against a NumPy ray cast."""

import math

import numpy as np
import pytest

import mervane

SIZE = 64
CLEAR = np.array([5, 5, 8, 255])
FOV = 60.0


def ramp(h):
    c0, c1, c2 = np.array([0.1, 0.5, 0.2]), np.array([0.5, 0.35, 0.2]), np.array([0.9, 0.9, 0.9])
    t = np.clip(np.asarray(h, float), 0.0, 1.0)[..., None]
    low = c0 + (c1 - c0) * np.clip(t / 0.6, 0.0, 1.0)
    high = c1 + (c2 - c1) * np.clip((t - 0.6) / 0.4, 0.0, 1.0)
    return np.where(t > 0.6, high, low)


@pytest.fixture
def scene():
    """A flat terrain seen straight down, filling the 64 x 64 frame exactly:
    terrain uv (u right, v down) is the screen position."""
    s = mervane.Scene(SIZE, SIZE, grid=8)
    s.set_height_from_r32f(np.zeros((8, 8), np.float32))
    eye_height = 1.5 / math.tan(math.radians(FOV) / 2)
    s.set_camera_look_at((0.0, eye_height, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0), FOV, 0.1, 100.0)
    return s


def look_at(eye, target, up):
    f = np.subtract(target, eye) / np.linalg.norm(np.subtract(target, eye))
    s = np.cross(f, up)
    s /= np.linalg.norm(s)
    return f, s, np.cross(s, f)


def ray_cast(surface, eye, target, up, fov, width, height):
    """First hit of each pixel's ray with y = surface(x, z) over the terrain
    square [-1.5, 1.5]^2: (x, z) of the hit and a mask of the pixels that hit."""
    f, s, u = look_at(eye, target, up)
    t = math.tan(math.radians(fov) / 2)
    px = ((np.arange(width) + 0.5) / width * 2 - 1) * t * width / height
    py = (1 - (np.arange(height) + 0.5) / height * 2) * t
    d = f + px[None, :, None] * s + py[:, None, None] * u
    d /= np.linalg.norm(d, axis=-1, keepdims=True)
    eye = np.asarray(eye, float)
    steps = np.linspace(0.05, 12.0, 2400)
    hi = np.full(d.shape[:2], np.inf)
    for step in steps[::-1]:  # ends holding the first step below the surface
        p = eye + step * d
        inside = (np.abs(p[..., 0]) <= 1.5) & (np.abs(p[..., 2]) <= 1.5)
        hi = np.where(inside & (p[..., 1] <= surface(p[..., 0], p[..., 2])), step, hi)
    hi = np.where(np.isfinite(hi), hi, steps[1])
    lo = hi - (steps[1] - steps[0])
    # A ray that enters the square under the surface meets only its culled underside.
    p = eye + lo[..., None] * d
    hit = (hi > steps[1]) & (np.abs(p[..., 0]) <= 1.5) & (np.abs(p[..., 2]) <= 1.5)
    for _ in range(30):  # bisection between the last step above and the first below
        mid = (lo + hi) / 2
        q = eye + mid[..., None] * d
        under = q[..., 1] <= surface(q[..., 0], q[..., 2])
        hi, lo = np.where(under, mid, hi), np.where(under, lo, mid)
    q = eye + hi[..., None] * d
    return q[..., 0], q[..., 2], hit


def bilinear(texels, u, v):
    """The texels filtered bilinearly between their centres at (u, v), edges clamped."""
    rows, cols = texels.shape
    px, py = u * cols - 0.5, v * rows - 0.5
    x0, y0 = np.floor(px), np.floor(py)
    fx, fy = px - x0, py - y0
    xa, xb = np.clip(x0, 0, cols - 1).astype(int), np.clip(x0 + 1, 0, cols - 1).astype(int)
    ya, yb = np.clip(y0, 0, rows - 1).astype(int), np.clip(y0 + 1, 0, rows - 1).astype(int)
    top = texels[ya, xa] * (1 - fx) + texels[ya, xb] * fx
    bottom = texels[yb, xa] * (1 - fx) + texels[yb, xb] * fx
    return top * (1 - fy) + bottom * fy


def relief(x, z):
    return 0.35 + 0.25 * np.sin(0.9 * x + 0.4) * np.cos(0.7 * z)


@pytest.mark.parametrize("samples", [1, 4])
def test_altitude_ramp_lies_on_the_terrain_and_leaves_the_sky(png, samples):
    """Seen obliquely, each terrain pixel takes the ramp colour of the height
    (filtered between texel centres) at its first hit point (opaque ramp),
    the sky keeps the clear colour, and render_rgba still omits the overlay."""
    n, w, h = 64, 96, 72
    eye, target, up = (2.3, 1.6, 2.0), (0.0, 0.1, 0.0), (0.0, 1.0, 0.0)
    s = mervane.Scene(w, h, grid=n)
    s.set_msaa_samples(samples)
    lattice = np.linspace(-1.5, 1.5, n)
    texels = relief(lattice[None, :], lattice[:, None]).astype(np.float32)  # rows along z
    s.set_height_from_r32f(texels)
    s.set_camera_look_at(eye, target, up, 45.0, 0.1, 100.0)
    plain = s.render_rgba()
    s.enable_altitude_overlay(1.0)
    img = png(s)
    assert np.array_equal(s.render_rgba(), plain)

    x, z, hit = ray_cast(relief, eye, target, up, 45.0, w, h)
    # Pixels whose neighbours all agree: the silhouette may go either way.
    pad = np.pad(hit, 1, mode="edge")
    sure_hit = hit & pad[:-2, 1:-1] & pad[2:, 1:-1] & pad[1:-1, :-2] & pad[1:-1, 2:]
    sure_sky = ~(hit | pad[:-2, 1:-1] | pad[2:, 1:-1] | pad[1:-1, :-2] | pad[1:-1, 2:])
    assert sure_hit.mean() > 0.3 and sure_sky.mean() > 0.05
    assert (img[sure_sky] == CLEAR).all()
    # The ramp spans the heights held, as the terrain's own colour ramp does.
    held = (bilinear(texels, (x + 1.5) / 3.0, (z + 1.5) / 3.0) - texels.min()) / np.ptp(texels)
    want = np.round(255 * ramp(held))
    error = np.abs(img[..., :3] - want).max(axis=-1)
    assert error[sure_hit].max() <= 4, np.argwhere(sure_hit & (error > 4))[:5]
    assert (img[sure_hit][:, 3] == 255).all()


@pytest.mark.parametrize("low, high", [(1.0, 1.5), (0.0, 0.5), (-2.0, 4.0)])
def test_altitude_ramp_spans_the_heights_held(png, low, high):
    """Heights rising from left to right seen from straight above: every
    terrain pixel takes the ramp colour of its height within the range held,
    so the lowest column is the ramp's green and the highest its near white,
    wherever the heights lie."""
    n, size = 32, 96
    eye, target, up = (0.0, high + 5.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0)
    s = mervane.Scene(size, size, grid=n)
    texels = np.tile(np.linspace(low, high, n, dtype=np.float32), (n, 1))  # columns along x
    s.set_height_from_r32f(texels)
    s.set_camera_look_at(eye, target, up, FOV, 0.1, 100.0)
    s.enable_altitude_overlay(1.0)
    img = png(s)

    x, z, hit = ray_cast(lambda x, z: low + (high - low) * np.clip((x + 1.5) / 3.0, 0, 1), eye, target, up, FOV,
                         size, size)
    pad = np.pad(hit, 1, mode="constant")
    inner = hit & pad[:-2, 1:-1] & pad[2:, 1:-1] & pad[1:-1, :-2] & pad[1:-1, 2:]
    t = (bilinear(texels, (x + 1.5) / 3.0, (z + 1.5) / 3.0) - low) / (high - low)
    want = np.round(255 * ramp(t))
    error = np.abs(img[..., :3] - want).max(axis=-1)
    assert error[inner].max() <= 4, np.argwhere(inner & (error > 4))[:5]
    # The outermost whole pixels of a row lie within a pixel of the square's edges.
    columns = np.flatnonzero(inner[size // 2])
    green, white = np.round(255 * ramp(0.0)), np.round(255 * ramp(1.0))
    assert np.abs(img[size // 2, columns[0], :3] - green).max() <= 20
    assert np.abs(img[size // 2, columns[-1], :3] - white).max() <= 20


def test_without_terrain_no_layer_is_drawn(scene, png):
    """Nothing but sky: the overlay, the ramp and the contours leave the frame clear."""
    scene.disable_terrain()
    scene.set_raster_overlay(np.full((4, 4, 3), 200, np.uint8), alpha=1.0)
    scene.enable_altitude_overlay(1.0)
    scene.enable_gpu_contours(0.1, a=1.0)
    assert (png(scene) == CLEAR).all()


@pytest.mark.parametrize("samples", [1, 4])
def test_opaque_grey_overlay_reproduces_its_bytes(scene, png, samples):
    scene.set_msaa_samples(samples)
    base = png(scene)
    scene.set_raster_overlay(np.full((16, 24, 3), 128, np.uint8), alpha=1.0)
    assert (png(scene) == [128, 128, 128, 255]).all()
    assert (scene.render_rgba() == base).all()
    scene.set_overlay_alpha(0.0)
    assert (png(scene) == base).all()
    scene.set_native_overlay_alpha(1.0)
    scene.disable_overlay()
    assert (png(scene) == base).all()
    scene.enable_native_overlays()
    assert (png(scene) == [128, 128, 128, 255]).all()


def test_overlay_survives_a_sample_count_change(scene, png):
    base = png(scene)
    scene.set_raster_overlay(np.full((8, 8, 4), 200, np.uint8), alpha=1.0)
    scene.set_msaa_samples(4)
    scene.set_msaa_samples(1)
    img = png(scene)
    want = np.round(200 * 200 / 255 + base[..., :3] * (1 - 200 / 255))
    assert np.abs(img[..., :3] - want).max() <= 1


def test_scale_half_fills_the_top_left_quarter(scene, png):
    base = png(scene)
    image = np.zeros((16, 16, 4), np.uint8)
    image[1:-1, 1:-1] = [255, 0, 0, 255]  # transparent border, repeated beyond the image
    scene.set_raster_overlay(image, scale=0.5)
    img = png(scene)
    h = SIZE // 2
    assert (img[3:h - 3, 3:h - 3] == [255, 0, 0, 255]).all()
    for block, under in ((img[h + 1:, :], base[h + 1:, :]), (img[:, h + 1:], base[:, h + 1:])):
        assert (block == under).all()


def test_offset_moves_the_image_towards_the_top_left(scene, png):
    base = png(scene)
    image = np.zeros((SIZE, SIZE, 4), np.uint8)
    image[:, SIZE // 2:] = [0, 0, 255, 255]
    scene.set_raster_overlay(image, offset_xy=(SIZE // 4, 0))
    img = png(scene)
    assert (img[:, SIZE // 4 + 1:SIZE // 2 - 1] == [0, 0, 255, 255]).all()
    assert (img[:, :SIZE // 4 - 1] == base[:, :SIZE // 4 - 1]).all()


def test_native_texture_waits_for_the_switch(scene, png):
    base = png(scene)
    scene.set_native_overlay_texture(np.full((4, 4, 3), 90, np.uint8))
    assert (png(scene) == base).all()
    scene.enable_native_overlays()
    assert (png(scene) == [90, 90, 90, 255]).all()
    scene.disable_native_overlays()
    scene.set_native_altitude_overlay_enabled(True)
    assert not (png(scene) == base).all()
    scene.set_native_altitude_overlay_enabled(False)
    assert (png(scene) == base).all()


def test_contours_mark_a_height_ramp(scene, png):
    heights = np.tile(np.linspace(0.0, 1.0, SIZE, dtype=np.float32), (SIZE, 1))
    scene.set_height_from_r32f(heights)
    base = png(scene)
    scene.enable_gpu_contours(0.1, a=1.0)
    lines = png(scene)
    changed = (lines != base).any(axis=2)
    assert 0 < changed[SIZE // 2].sum() < SIZE // 2
    assert (lines[changed][:, :3] <= base[changed][:, :3]).all()  # black lines darken
    scene.disable_gpu_contours()
    assert (png(scene) == base).all()


def test_terrain_switch_brings_the_terrain_back(scene):
    scene.disable_terrain()
    assert (scene.render_rgba() == CLEAR).all()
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
