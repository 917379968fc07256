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


def test_flat_ground_on_the_plane_reflects_itself():
    """Ground lying in the mirror plane sees itself in the reflection, so a flat
    stretch stays one colour; sampling the reflection upside down would paint
    sky and the bump across it."""
    s = mervane.Scene(128, 96, grid=128)
    s.set_camera_look_at((2.0, 1.5, 2.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    y, x = np.mgrid[-1:1:128j, -1:1:128j].astype(np.float32)
    s.set_height_from_r32f((0.9 * np.exp(-((x + 0.4) ** 2 + (y + 0.4) ** 2) / 0.05)).astype(np.float32))
    base = s.render_rgba()
    colours, counts = np.unique(base.reshape(-1, 4), axis=0, return_counts=True)
    order = np.argsort(counts)[::-1]
    ground = next(colours[i] for i in order if (colours[i] != CLEAR).any())
    near = (base == ground).all(axis=-1)
    near[:60] = False  # the foreground, away from the bump and its mirror image
    assert near.sum() > 1000
    s.enable_reflections("low")
    s.set_reflection_plane((0.0, 1.0, 0.0), (0.0, 0.0, 0.0), (10.0, 10.0, 0.0))
    s.set_reflection_intensity(1.0)
    s.set_reflection_fresnel_power(0.1)
    img = s.render_rgba()
    assert (img[near] != ground).any(axis=-1).all()
    assert img[near][:, :3].astype(float).std(axis=0).max() < 6.0


def tone(x):
    """The raster terrain's output curve: Reinhard, then gamma 2.2."""
    return (x / (1.0 + x)) ** (1.0 / 2.2)


def untone(rgba):
    t = (rgba[..., :3].astype(float) / 255.0) ** 2.2
    return t / np.maximum(1.0 - t, 1e-6)


def test_reflections_under_cloud_shadows_are_shadowed():
    """Flat ground lying in the mirror plane reflects itself, so where a cloud
    shadow falls the reflection is shadowed too, from the first frame with
    cloud shadows on: each pixel is tone((1 - I) own + I refl), with own the
    linear ground colour and refl the toned frame without reflections (both
    read from that frame) and I the weight the debug view shows; an
    unshadowed reflection would take refl from the frame without cloud
    shadows."""
    s = mervane.Scene(96, 96, grid=64)
    s.set_camera_look_at((1.2, 1.6, 1.2), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 50.0, 0.1, 100.0)
    s.set_height_from_r32f(np.zeros((64, 64), np.float32))
    sunlit = s.render_rgba()
    mirror_ground(s, 2)
    weight = untone(s.render_rgba())[..., :1]
    s.set_reflection_debug_mode(0)

    s.enable_cloud_shadows("low")
    s.set_cloud_density(1.0)
    s.set_cloud_coverage(0.6)
    s.set_cloud_scale(20.0)  # a shadow over part of the ground in view
    s.set_cloud_shadow_intensity(1.0)
    mirrored = s.render_rgba()[..., :3].astype(float)
    s.disable_reflections()
    shadowed = s.render_rgba()
    ground = (sunlit != CLEAR).any(axis=-1)
    shade = ground & (shadowed[..., :3].astype(int).sum(axis=-1) < sunlit[..., :3].astype(int).sum(axis=-1) - 30)
    assert shade.mean() > 0.2

    own = untone(shadowed)
    expected = 255.0 * tone((1.0 - weight) * own + weight * shadowed[..., :3] / 255.0)
    unshadowed = 255.0 * tone((1.0 - weight) * own + weight * sunlit[..., :3] / 255.0)
    error = np.abs(mirrored - expected).max(axis=-1)
    assert np.percentile(error[ground], 90) <= 2.0
    # Under the shadow the reflection is darker than an unshadowed one would be.
    assert np.median(np.abs(mirrored - unshadowed).max(axis=-1)[shade]) > 6.0
    assert (unshadowed[shade] - mirrored[shade]).sum(axis=-1).mean() > 15.0
