"""Scene planar reflections: quality names, value checks before the enabled
check, the plane's normal, and the pass changing terrain pixels on the plane
only."""

import math

import numpy as np
import pytest

import mervane

CLEAR = np.array([5, 5, 8, 255], np.uint8)
NOT_ENABLED = r"^Reflections not enabled\. Call enable_reflections\(\) first\.$"


@pytest.fixture(scope="module")
def scene():
    s = mervane.Scene(96, 80, grid=64)
    s.set_camera_look_at((2.0, 2.5, 2.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    x = np.linspace(-1.0, 1.0, 64, dtype=np.float32)
    # Ground on the y = 0 plane with hills on it: the mirror shows on the ground.
    hills = np.maximum(0.3 * np.sin(3 * x)[None, :] * np.cos(2 * x)[:, None], 0.0)
    s.set_height_from_r32f(hills.astype(np.float32))
    return s


@pytest.fixture
def off(scene):
    scene.disable_reflections()
    yield scene
    scene.disable_reflections()


@pytest.fixture
def on(scene):
    scene.enable_reflections("low")
    yield scene
    scene.disable_reflections()


@pytest.mark.parametrize("quality, info", [("low", (0.75, True)), ("medium", (1.25, True)), (None, (1.25, True)),
                                           ("high", (28.0, False)), ("ultra", (144.0, False))])
def test_quality_sets_the_cost(off, quality, info):
    if quality is None:
        off.enable_reflections()
    else:
        off.enable_reflections(quality)
    assert off.reflection_performance_info() == info


@pytest.mark.parametrize("quality", ["Medium", "LOW", "", "extreme"])
def test_quality_names_are_exact(off, quality):
    with pytest.raises(ValueError, match=f"^Invalid quality '{quality}' \\. Use 'low', 'medium', 'high', or 'ultra'$"):
        off.enable_reflections(quality)
    with pytest.raises(RuntimeError, match=NOT_ENABLED):
        off.reflection_performance_info()


@pytest.mark.parametrize("call", [
    lambda s: s.set_reflection_plane((0.0, 1.0, 0.0), (0.0, 0.0, 0.0), (1.0, 1.0, 1.0)),
    lambda s: s.set_reflection_intensity(0.5),
    lambda s: s.set_reflection_fresnel_power(2.0),
    lambda s: s.set_reflection_distance_fade(1.0, 2.0),
    lambda s: s.set_reflection_debug_mode(4),
    lambda s: s.reflection_performance_info(),
])
def test_setters_need_the_feature_on(off, call):
    with pytest.raises(RuntimeError, match=NOT_ENABLED):
        call(off)
    off.enable_reflections("low")
    call(off)


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.set_reflection_fresnel_power(0.0), ValueError, r"^Fresnel power must be positive\.$"),
    (lambda s: s.set_reflection_distance_fade(10.0, 0.0), ValueError, r"^distance_fade_end must be positive\.$"),
    (lambda s: s.set_reflection_debug_mode(5), ValueError, r"^Debug mode must be an integer in \[0, 4\]\.$"),
    (lambda s: s.set_reflection_debug_mode(-1), OverflowError, "out of range"),
    (lambda s: s.set_reflection_plane((0.0, 0.0, 0.0), (0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), ValueError,
     "^normal must be a non-zero finite vector$"),
    (lambda s: s.set_reflection_plane((math.nan, 1.0, 0.0), (0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), ValueError,
     "^normal must be a non-zero finite vector$"),
    (lambda s: s.set_reflection_plane((math.inf, 1.0, 0.0), (0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), ValueError,
     "^normal must be a non-zero finite vector$"),
    (lambda s: s.set_reflection_plane([0.0, 1.0, 0.0], (0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), TypeError, "normal"),
    (lambda s: s.set_reflection_plane((0.0, 1.0, 0.0), (0.0, 0.0), (1.0, 1.0, 1.0)), ValueError, "length 3"),
])
def test_value_checks_come_before_the_enabled_check(off, call, error, message):
    with pytest.raises(error, match=message):
        call(off)
    off.enable_reflections("low")
    with pytest.raises(error, match=message):
        call(off)


def test_disable_on_a_fresh_scene_is_quiet():
    s = mervane.Scene(32, 32, grid=8)
    assert s.disable_reflections() is None
    assert s.get_stats()["passes_enabled"] == ["terrain"]


def mirror_ground(scene, debug_mode):
    """Low-quality reflections in the y = 0 plane at full intensity."""
    scene.enable_reflections("low")
    scene.set_reflection_plane((0.0, 1.0, 0.0), (0.0, 0.0, 0.0), (10.0, 10.0, 0.0))
    scene.set_reflection_intensity(1.0)
    scene.set_reflection_fresnel_power(0.1)
    scene.set_reflection_distance_fade(50.0, 200.0)
    scene.set_reflection_debug_mode(debug_mode)


def frames(scene):
    scene.disable_reflections()
    base = scene.render_rgba()
    mirror_ground(scene, 0)
    return base


def test_reflections_change_terrain_pixels_only(off):
    base = frames(off)
    mirrored = off.render_rgba()
    terrain = (base != CLEAR).any(axis=-1)
    changed = (mirrored != base).any(axis=-1)
    assert changed[terrain].mean() > 0.2
    assert not changed[~terrain].any()
    off.disable_reflections()
    assert np.array_equal(off.render_rgba(), base)


@pytest.mark.parametrize("lift", [0.05, 0.5])
def test_terrain_above_the_plane_is_not_mirrored(lift):
    """A terrain lying wholly above the mirror plane: the frame with
    reflections on equals the frame with them off."""
    s = mervane.Scene(64, 48, grid=32)
    s.set_camera_look_at((2.0, 2.5, 2.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    x = np.linspace(-1.0, 1.0, 32, dtype=np.float32)
    s.set_height_from_r32f((lift + 0.3 + 0.3 * np.sin(3 * x)[None, :] * np.cos(2 * x)[:, None]).astype(np.float32))
    off = s.render_rgba()
    mirror_ground(s, 0)
    assert np.array_equal(s.render_rgba(), off)


@pytest.mark.parametrize("intensity", [-1.0, math.nan])
def test_intensity_zero_leaves_the_frame(off, intensity):
    """A negative intensity clamps to 0, and so does NaN."""
    base = frames(off)
    off.set_reflection_intensity(intensity)
    assert np.array_equal(off.render_rgba(), base)


def test_debug_intensity_view_and_msaa(off):
    """Debug mode 2 shows the blend weight as grey wherever the mirror view
    covers the point; the pass runs at 4 samples too."""
    frames(off)
    off.set_reflection_debug_mode(2)
    off.set_msaa_samples(4)
    try:
        img = off.render_rgba()
        off.set_reflection_debug_mode(0)
        plain = off.render_rgba()
    finally:
        off.set_msaa_samples(1)
    changed = (img != plain).any(axis=-1)
    assert changed.mean() > 0.1
    assert not changed[(plain == CLEAR).all(axis=-1)].any()
    rgb = img[changed][:, :3].astype(int)
    grey = (np.abs(rgb[:, 0] - rgb[:, 1]) <= 1) & (np.abs(rgb[:, 1] - rgb[:, 2]) <= 1)
    assert grey.mean() > 0.8


def test_quality_change_keeps_the_settings(off):
    """Re-enabling at another quality keeps plane and intensity: the frame stays the same."""
    frames(off)
    off.set_reflection_intensity(0.0)
    first = off.render_rgba()
    off.enable_reflections("medium")
    assert np.abs(off.render_rgba().astype(int) - first.astype(int)).max() == 0


def tone(x):
    """The raster terrain's output curve: Reinhard, then gamma 2.2."""
    return (x / (1.0 + x)) ** (1.0 / 2.2)


def untone(rgba):
    t = (rgba[..., :3].astype(float) / 255.0) ** 2.2
    return t / np.maximum(1.0 - t, 1e-6)


GRID, W, H = 64, 96, 80
EYE = np.array([2.0, 1.5, 2.0])
TOWER = 0.8  # height of a block of texels standing on flat ground at y = 0
BLOCK = (slice(24, 40), slice(24, 40))  # texel rows (along z) and columns (along x)


def tower_scene():
    """Flat ground on the mirror plane y = 0 with one tower on it."""
    s = mervane.Scene(W, H, grid=GRID)
    s.set_camera_look_at(tuple(EYE), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    heights = np.zeros((GRID, GRID), np.float32)
    heights[BLOCK] = TOWER
    s.set_height_from_r32f(heights)
    return s


def slab_hit(origin, d, lo, hi, t_max):
    """Whether origin + t d meets the box [lo, hi] for some 0 < t < t_max."""
    with np.errstate(divide="ignore", invalid="ignore"):
        a = (np.asarray(lo) - origin) / d
        b = (np.asarray(hi) - origin) / d
    near = np.nanmax(np.minimum(a, b), axis=-1)
    far = np.nanmin(np.maximum(a, b), axis=-1)
    return (near < far) & (far > 0.0) & (near < t_max)


def grow(mask, r):
    out = np.zeros_like(mask)
    padded = np.pad(mask, r)
    for dy in range(2 * r + 1):
        for dx in range(2 * r + 1):
            out |= padded[dy:dy + mask.shape[0], dx:dx + mask.shape[1]]
    return out


def tower_geometry():
    """Per pixel, from the camera: the ground hit is in plain sight, the ray
    mirrored there surely meets the tower, or surely misses it (the mesh's
    walls slant across one cell, so the tower lies between an inner and an
    outer box), and the mirror weight (1 - n.v)^0.1 of flat ground."""
    f = -EYE / np.linalg.norm(EYE)
    side = np.cross(f, (0.0, 1.0, 0.0))
    side /= np.linalg.norm(side)
    up = np.cross(side, f)
    t = math.tan(math.radians(45.0) / 2)
    px = ((np.arange(W) + 0.5) / W * 2 - 1) * t * W / H
    py = (1 - (np.arange(H) + 0.5) / H * 2) * t
    d = f + px[None, :, None] * side + py[:, None, None] * up
    d /= np.linalg.norm(d, axis=-1, keepdims=True)
    reach = -EYE[1] / np.minimum(d[..., 1], -1e-6)
    g = EYE + reach[..., None] * d
    lattice = -1.5 + 3.0 * np.arange(GRID + 1) / (GRID - 1)
    rows, cols = BLOCK
    inner_lo = (lattice[cols.start], 0.05 * TOWER, lattice[rows.start])
    inner_hi = (lattice[cols.stop - 1], TOWER, lattice[rows.stop - 1])
    outer_lo = (lattice[cols.start - 1], 0.0, lattice[rows.start - 1])
    outer_hi = (lattice[cols.stop], TOWER, lattice[rows.stop])
    ground = (np.abs(g[..., 0]) < 1.45) & (np.abs(g[..., 2]) < 1.45) & (d[..., 1] < 0)
    ground &= ~grow(slab_hit(EYE, d, outer_lo, outer_hi, reach), 2)
    m = d * (1.0, -1.0, 1.0)
    mirrored = ground & ~grow(~slab_hit(g, m, inner_lo, inner_hi, np.inf), 2)
    empty = ground & ~grow(slab_hit(g, m, outer_lo, outer_hi, np.inf), 2)
    weight = (1.0 + d[..., 1]) ** 0.1  # n.v = -d.y on flat ground
    return mirrored, empty, weight[..., None]


def test_ground_on_the_plane_mirrors_what_stands_above_it():
    """Flat ground lying in the mirror plane with a tower on it: where the
    mirrored ray meets the tower (NumPy slab test) the reflection shows it,
    and elsewhere the ground reflects the empty clear colour, each pixel
    tone((1 - I) own) with own the linear ground colour of the frame without
    reflections. Ground that mirrored itself would cover the tower's image
    and light up the whole ground."""
    s = tower_scene()
    own = untone(s.render_rgba())
    mirror_ground(s, 0)
    img = s.render_rgba()
    mirrored, empty, weight = tower_geometry()
    assert mirrored.sum() > 200 and empty.sum() > 1000

    expected = 255.0 * tone((1.0 - weight) * own)
    error = np.abs(img[..., :3] - expected).max(axis=-1)
    assert error[empty].max() <= 2.0
    reflected = (untone(img) - (1.0 - weight) * own) / weight
    assert reflected[mirrored].max(axis=-1).min() > 0.1


def test_reflections_under_cloud_shadows_are_shadowed():
    """The tower's mirror image is shadowed by a cloud shadow over the tower,
    from the first frame with cloud shadows on: the reflection read back from
    each frame, (untone(frame) - (1 - I) own) / I, is darker with the clouds
    than without across the tower's image, and nowhere lighter."""
    s = tower_scene()
    mirrored, _, weight = tower_geometry()
    sunlit = untone(s.render_rgba())
    mirror_ground(s, 0)
    plain = (untone(s.render_rgba()) - (1.0 - weight) * sunlit) / weight

    s.enable_cloud_shadows("low")
    s.set_cloud_density(1.0)
    s.set_cloud_coverage(0.6)
    s.set_cloud_scale(20.0)  # a shadow over the tower
    s.set_cloud_shadow_intensity(1.0)
    cloudy = s.render_rgba()
    s.disable_reflections()
    own = untone(s.render_rgba())
    shadowed = (untone(cloudy) - (1.0 - weight) * own) / weight
    darker = (plain - shadowed).sum(axis=-1)[mirrored]
    assert np.median(darker) > 0.1
    assert darker.min() > -0.02
