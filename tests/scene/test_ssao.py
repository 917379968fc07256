"""Scene ambient occlusion: switch, parameter clamps, and the composite over
the frame (darker in creases, never brighter, background untouched)."""

import math

import numpy as np
import pytest

import mervane

CLEAR = np.array([5, 5, 8, 255], np.uint8)


@pytest.fixture(scope="module")
def scene():
    s = mervane.Scene(128, 96, grid=96)
    s.set_camera_look_at((2.2, 2.4, 2.2), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    return s


@pytest.fixture
def clean(scene):
    yield scene
    scene.set_ssao_enabled(False)
    scene.set_ssao_parameters(1.0, 1.0, 0.025)
    scene.set_msaa_samples(1)


def ridges(n=96):
    """Sharp V-shaped valleys across the grid."""
    x = np.linspace(0.0, 1.0, n, dtype=np.float32)
    v = np.abs(((x * 6.0) % 1.0) - 0.5) * 2.0
    return np.tile(v * 0.8, (n, 1)).astype(np.float32)


def test_fresh_parameters_and_switch(clean):
    assert clean.ssao_enabled() is False
    assert clean.get_ssao_parameters() == (1.0, 1.0, 0.02500000037252903)
    assert clean.set_ssao_enabled(True) is True
    assert clean.ssao_enabled() is True
    assert clean.set_ssao_enabled(np.bool_(False)) is False
    with pytest.raises(TypeError, match="enabled"):
        clean.set_ssao_enabled("yes")


@pytest.mark.parametrize("args, stored", [
    ((0.0, -1.0, -0.5), (0.05, 0.0, 0.0)),
    ((math.nan, math.nan, math.nan), (0.05, 0.0, 0.0)),
    ((2.0, 3.0, 0.1), (2.0, 3.0, 0.1)),
])
def test_parameters_clamp(clean, args, stored):
    clean.set_ssao_parameters(*args)
    assert clean.get_ssao_parameters() == pytest.approx(stored)


@pytest.mark.parametrize("args, message", [
    ((1.0, 1.0), "missing 1 required positional argument: 'bias'"),
    ((1.0,), "missing 2 required positional arguments: 'intensity' and 'bias'"),
])
def test_all_three_parameters_are_required(clean, args, message):
    with pytest.raises(TypeError) as err:
        clean.set_ssao_parameters(*args)
    assert str(err.value) == "Scene.set_ssao_parameters() " + message
    with pytest.raises(TypeError, match="radius"):
        clean.set_ssao_parameters("far", 1.0, 0.1)
    assert clean.get_ssao_parameters() == (1.0, 1.0, 0.02500000037252903)


def darkening(scene, heights):
    """Mean fraction by which SSAO darkens the terrain, with the frames."""
    scene.set_height_from_r32f(heights)
    scene.set_ssao_enabled(False)
    off = scene.render_rgba()
    scene.set_ssao_enabled(True)
    on = scene.render_rgba()
    terrain = (off != CLEAR).any(axis=-1)
    lum_off = off[..., :3].astype(float).sum(-1)[terrain]
    lum_on = on[..., :3].astype(float).sum(-1)[terrain]
    return 1.0 - lum_on.sum() / lum_off.sum(), off, on, terrain


@pytest.mark.parametrize("samples", [1, 4])
def test_creases_darken_and_background_stays(clean, samples):
    clean.set_msaa_samples(samples)
    flat_dark, _, _, _ = darkening(clean, np.full((96, 96), 0.3, np.float32))
    crease_dark, off, on, terrain = darkening(clean, ridges())
    assert crease_dark > 0.02
    assert crease_dark > 2 * max(flat_dark, 0.0)
    # Occlusion only darkens; the background is left as the main pass drew it.
    assert (on[..., :3].astype(int) <= off[..., :3].astype(int) + 1).all()
    assert np.array_equal(on[~terrain], off[~terrain])
    assert (on[..., 3] == off[..., 3]).all()


def test_zero_intensity_changes_nothing(clean):
    clean.set_height_from_r32f(ridges())
    off = clean.render_rgba()
    clean.set_ssao_parameters(1.0, 0.0, 0.025)
    clean.set_ssao_enabled(True)
    assert np.array_equal(clean.render_rgba(), off)


def test_the_multiplier_is_the_radius(clean):
    """The composite scales occlusion by the radius: a larger radius darkens more."""
    clean.set_height_from_r32f(ridges())
    clean.set_ssao_enabled(True)
    clean.set_ssao_parameters(0.3, 1.0, 0.025)
    small = clean.render_rgba()[..., :3].astype(float).sum()
    clean.set_ssao_parameters(0.6, 1.0, 0.025)
    large = clean.render_rgba()[..., :3].astype(float).sum()
    assert large < small
